#pragma once
// The program's outside endpoints, kept in one place. These are placeholders on the reserved
// example domains until the project has hosts of its own.
#include <QString>

namespace bl::endpoints {
// The partner site: serves the version file; its home page is linked from the about page.
inline const QString PartnerHost = QStringLiteral("www.example.com");
inline const QString VersionFileUrl =
    QStringLiteral("http://www.example.com/Vizirivudo/DreamBox/Software/Brimmerlode/BLversion");
// The program's home page, which is also its download page.
inline const QString HomePage = QStringLiteral("http://www.example.com/brimmerlode/");
// The maker's contact address.
inline const QString ContactMail = QStringLiteral("brimmerlode@example.net");
// How long the update check waits for an answer before it counts as failed.
inline constexpr int UpdateTimeoutMs = 10000;
} // namespace bl::endpoints
