#pragma once
// The Flash section's own fixed texts for the failures that end a flash, a backup or a restore
// (the language table has none for them). Each message is the first line ("error while ..."),
// what happened, and what it means for the box.
#include "core/TextHelpers.h"

#include <QString>

namespace bl::flashtexts {

inline const QString FlashError = QStringLiteral("error while flashing");
inline const QString BackupError = QStringLiteral("error while backup");
inline const QString RestoreError = QStringLiteral("error while restore");

// These words fill the gap in connectionLost and stoppedAnswering: "while it was erasing".
inline const QString Erasing = QStringLiteral("erasing");
inline const QString Writing = QStringLiteral("writing");
inline const QString Finishing = QStringLiteral("finishing");

inline const QString FlashUnchanged =
    QStringLiteral("The flash memory of the box was not changed.");
inline const QString FlashDamaged =
    QStringLiteral("The flash memory of the box may be erased or only partly written: do not "
                   "switch the box off, and flash the image again.");
inline const QString RestartedDamaged =
    QStringLiteral("The box has restarted, but the image in its flash memory may be damaged: "
                   "flash the image again.");
inline const QString WrittenNoRestart =
    QStringLiteral("The image has been written; restart the box by hand.");
inline const QString BackupWrittenNoRestart =
    QStringLiteral("The backup has been written; restart the box by hand.");
inline const QString NoRestart = QStringLiteral("The box did not restart after the write.");
inline const QString WriteIncomplete =
    QStringLiteral("The box did not report the end of the write.");
inline const QString NoFtp = QStringLiteral("The FTP login to the box was not confirmed.");
inline const QString ArchiveNotUsable =
    QStringLiteral("The backup archive is damaged or incomplete; nothing was sent to the box.");
inline const QString BoxUnchanged = QStringLiteral("The box was not changed.");
// True from the start of the JFFS erase until the go-ahead marker is put on the box; after that
// BothMaybeDamaged applies.
inline const QString JffsOnly =
    QStringLiteral("The JFFS partition may be damaged; the CRAMFS partition was not changed.");
inline const QString BothMaybeDamaged =
    QStringLiteral("The flash memory of the box may be only partly written: do not switch the box "
                   "off, and restore the backup again.");
inline const QString JffsWritten =
    QStringLiteral("The JFFS partition has been written; the CRAMFS partition was not changed.");
inline const QString ImageWritten =
    QStringLiteral("The image has been written into the flash memory of the box.");
inline const QString NoArchive = QStringLiteral("No backup archive was written.");

inline const QString NothingKept = QStringLiteral("No settings were kept: the box held none.");
inline QString cannotSetAside(const QString &folder) {
    return QStringLiteral("The kept copy of the settings in \"%1\" cannot be moved into a "
                          "sub-folder.")
        .arg(folder);
}
inline QString keptCopyMoved(const QString &date, const QString &subFolder) {
    return QStringLiteral("The settings copy of %1 was moved to \"%2\".").arg(date, subFolder);
}
inline QString settingsKept(const QString &folder) {
    return QStringLiteral("The box's settings were kept on the PC in \"%1\"; the next flash "
                          "offers to copy them back to the box.")
        .arg(folder);
}
inline QString toolNotUploaded(const QString &boxPath) {
    return QStringLiteral("The flash tool %1 could not be uploaded to the box.").arg(boxPath);
}
// The most characters of a line from the box that a message quotes.
inline constexpr qsizetype MaxQuotedLine = 200;
inline QString boxReported(const QString &line) {
    return QStringLiteral("The box reported: ") + Excerpt(line, MaxQuotedLine);
}
inline QString connectionLost(const QString &doing) {
    return QStringLiteral("The connection to the box was lost while it was %1.").arg(doing);
}
inline QString stoppedAnswering(const QString &doing) {
    return QStringLiteral("The box stopped answering while it was %1.").arg(doing);
}
inline QString writerEnded(const QString &lastLine) {
    QString text = QStringLiteral("The tool on the box ended without restarting it");
    if (!lastLine.isEmpty())
        text += QStringLiteral(" (\"") + Excerpt(lastLine, MaxQuotedLine) + QStringLiteral("\")");
    return text + QStringLiteral(".");
}
inline QString noAnswer(const QString &command) {
    return QStringLiteral("The box did not answer the command \"") + command +
           QStringLiteral("\".");
}
inline QString incompleteUpload(const QString &boxPath, qint64 onBox, qint64 sent) {
    return QStringLiteral("%1 did not arrive complete on the box (%2 of %3 bytes).")
        .arg(boxPath)
        .arg(onBox < 0 ? 0 : onBox)
        .arg(sent);
}
inline QString incompleteDownload(const QString &boxPath, qint64 got, qint64 onBox) {
    return QStringLiteral("%1 did not arrive complete from the box (%2 of %3 bytes).")
        .arg(boxPath)
        .arg(got)
        .arg(onBox);
}
inline QString largerThanPartition(const QString &boxPath, qint64 onBox, qint64 partition) {
    return QStringLiteral("%1 is larger (%2 bytes) than the flash partition it was read from (%3 "
                          "bytes); it was not downloaded.")
        .arg(boxPath)
        .arg(onBox)
        .arg(partition);
}
inline QString cannotKeepSettings(const QString &dir) {
    return QStringLiteral("The box's settings could not be saved in \"") + dir +
           QStringLiteral("\". The flash memory of the box was not changed.");
}

} // namespace bl::flashtexts
