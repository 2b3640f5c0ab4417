/*
 * Builds the program's settings path and a shortened folder text.
 */
#include "core/SettingsFolders.h"

#include <QDir>

namespace bl {

QString SettingsFolders::programSettingsDir(const QString &programDir) {
    return QDir(programDir).filePath(QStringLiteral("settings")) + QDir::separator();
}

// A short path grows: "/opt/tool" becomes "/opt/tool.../tool".
QString SettingsFolders::shortForm(const QString &folder) {
    const qsizetype last = folder.lastIndexOf(QDir::separator());
    return folder.left(12) + QStringLiteral("...") + (last < 0 ? QString() : folder.mid(last));
}

} // namespace bl
