#include "flash/KeptSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bl::kept {

QString withoutSeparator(const QString &dir) {
    return QDir::cleanPath(QDir::fromNativeSeparators(dir));
}

bool restorePending(const QString &settingsDir) {
    return QFileInfo::exists(QDir(withoutSeparator(settingsDir)).filePath(PendingMarker));
}

bool setRestorePending(const QString &settingsDir, bool pending) {
    const QString marker = QDir(withoutSeparator(settingsDir)).filePath(PendingMarker);
    if (!pending)
        return !QFileInfo::exists(marker) || QFile::remove(marker);
    QFile f(marker);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("The box's settings in this folder were saved before a flash and not yet copied "
            "back.\n");
    return f.flush();
}

} // namespace bl::kept
