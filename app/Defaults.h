#pragma once
// Values the connection settings hold when no valid settings file is found. The password is only
// the default of its setting; nothing else in the program carries a login or password.
#include <QString>

namespace bl::defaults {
inline const QString Login = QStringLiteral("root");
inline const QString Password = QStringLiteral("quillfen");
inline const QString IP = QStringLiteral("192.168.0.24");
// The program's version; a settings file of another version is not read.
inline const QString Version = QStringLiteral("v3.0");
// The settings file, in the program's folder.
inline const QString IniName = QStringLiteral("brimmerlode.ini");
} // namespace bl::defaults
