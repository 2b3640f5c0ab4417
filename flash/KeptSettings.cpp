#include "flash/KeptSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bl::kept {

namespace {

// Removes the files of a folder and then the folder; what cannot go (a subfolder) stays, and
// the folder with it. True when the folder is gone.
bool removeFilesAndFolder(const QString &dir) {
    QDir d(dir);
    if (!d.exists())
        return true;
    for (const QFileInfo &entry :
         d.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QFile::remove(entry.absoluteFilePath());
    return QDir().rmdir(d.absolutePath()) || !d.exists();
}

} // namespace

QString withoutSeparator(const QString &dir) {
    return QDir::cleanPath(QDir::fromNativeSeparators(dir));
}

QString stagingFor(const QString &settingsDir) {
    return withoutSeparator(settingsDir) + QStringLiteral(".new/");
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

QString prepareStaging(const QString &settingsDir) {
    const QString staging = stagingFor(settingsDir);
    if (!removeFilesAndFolder(staging))
        return {};
    if (!QDir().mkpath(staging))
        return {};
    return staging;
}

bool replaceWithStaged(const QString &settingsDir, const QString &stagedDir) {
    const QString target = withoutSeparator(settingsDir);
    const QString staged = withoutSeparator(stagedDir);
    QString old = target + QStringLiteral(".old");
    // A folder that an earlier run could not remove (it holds a subfolder) keeps what it holds.
    for (int n = 2; !removeFilesAndFolder(old); ++n) {
        if (n > 100)
            return false;
        old = target + QStringLiteral(".old-%1").arg(n);
    }
    const bool hadTarget = QFileInfo(target).isDir();
    if (hadTarget && !QDir().rename(target, old))
        return false;
    if (!QDir().rename(staged, target)) {
        if (hadTarget)
            QDir().rename(old, target);
        return false;
    }
    removeFilesAndFolder(old);
    return true;
}

} // namespace bl::kept
