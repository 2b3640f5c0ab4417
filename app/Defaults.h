#pragma once
// Values the connection settings hold when no valid settings file is found. The password is only
// the default of its setting; nothing else in the program carries a login or password.
#include <QString>

namespace bl::defaults {
inline const QString Login = QStringLiteral("root");
inline const QString Password = QStringLiteral("quillfen");
inline const QString IP = QStringLiteral("192.168.0.24");
} // namespace bl::defaults
