/*
 * Keeps track of a copy of the box's settings that still has to be put back, by means of a marker
 * file in the settings folder. A marker is first written under the name PreparedMarker and counts
 * only once armRestorePending renames it to PendingMarker, the name restorePending looks for. The
 * marker also carries the time of the copy, which keptDate reads for the questions and for naming
 * sub-folders. confirmSend joins the parts: it asks about a pending copy and, if wanted, moves it
 * aside.
 */
#include "flash/KeptSettings.h"

#include "core/Errors.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace bl::kept {

namespace {

// Written by writeMarker and searched for by keptDate; a changed key would make the times in
// existing markers unreadable.
const QByteArray kTakenKey = "taken=";
const QString kDateFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString markerPath(const QString &settingsDir, const QString &name) {
    return QDir(withoutSeparator(settingsDir)).filePath(name);
}

// QSaveFile puts the file in place at commit, so a failed write returns false and leaves no
// half-written marker. The time is stored in UTC: 14:00 at two hours ahead becomes 12:00 with a Z.
bool writeMarker(const QString &path, const QDateTime &taken) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("The box's settings in this folder were saved before a flash and not yet copied "
            "back.\n");
    f.write(kTakenKey + taken.toUTC().toString(Qt::ISODate).toLatin1() + '\n');
    return f.commit();
}

} // namespace

// cleanPath drops a trailing slash but leaves a root folder as it is.
QString withoutSeparator(const QString &dir) {
    return QDir::cleanPath(QDir::fromNativeSeparators(dir));
}

bool restorePending(const QString &settingsDir) {
    return QFileInfo::exists(markerPath(settingsDir, PendingMarker));
}

bool setRestorePending(const QString &settingsDir, bool pending) {
    const QString marker = markerPath(settingsDir, PendingMarker);
    // A marker that does not exist counts as cleared; false means that it is there and cannot be
    // removed.
    if (!pending)
        return !QFileInfo::exists(marker) || QFile::remove(marker);
    return writeMarker(marker, QDateTime::currentDateTime());
}

// Takes the first valid time in the marker, in local time. Without one the file's modification
// time serves, and without a marker the result is invalid, which shownDate turns into "an unknown
// date".
QDateTime keptDate(const QString &settingsDir) {
    const QString marker = markerPath(settingsDir, PendingMarker);
    QFile f(marker);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.startsWith(kTakenKey))
                continue;
            const QDateTime when = QDateTime::fromString(
                QString::fromLatin1(line.mid(kTakenKey.size())).trimmed(), Qt::ISODate);
            if (when.isValid())
                return when.toLocalTime();
        }
    }
    return QFileInfo(marker).lastModified();
}

QString shownDate(const QDateTime &when) {
    return when.isValid() ? when.toString(kDateFormat) : QStringLiteral("an unknown date");
}

// Leaves restorePending as it was until armRestorePending is called.
bool prepareRestorePending(const QString &settingsDir, const QDateTime &taken) {
    return writeMarker(markerPath(settingsDir, PreparedMarker), taken);
}

bool armRestorePending(const QString &settingsDir) {
    const QString prepared = markerPath(settingsDir, PreparedMarker);
    const QString marker = markerPath(settingsDir, PendingMarker);
    // With nothing prepared, the result tells whether an earlier marker is in force.
    if (!QFileInfo::exists(prepared))
        return restorePending(settingsDir);
    // QFile::rename does not replace an existing file, so the old marker has to go first.
    QFile::remove(marker);
    return QFile::rename(prepared, marker);
}

void dropPreparedMarker(const QString &settingsDir) {
    QFile::remove(markerPath(settingsDir, PreparedMarker));
}

QString moveKeptCopyAside(const QString &settingsDir) {
    const QDir dir(withoutSeparator(settingsDir));
    // Read before the move, because the pending marker is one of the files that go into the
    // sub-folder.
    const QDateTime when = keptDate(settingsDir);
    // Dots in the time, since Windows allows no colons in file names.
    const QString base = QStringLiteral("kept copy ") +
                         (when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"))
                                         : QStringLiteral("of unknown date"));
    QString name = base;
    // A second copy with the same time gets " (2)", the next " (3)".
    for (int n = 2; dir.exists(name); ++n)
        name = base + QStringLiteral(" (%1)").arg(n);
    if (!dir.mkdir(name))
        return QString();
    const QString sub = dir.filePath(name);
    // Sub-folders are not listed, so copies set aside earlier stay where they are.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &file : files) {
        // Stays in place for armRestorePending.
        if (file == PreparedMarker)
            continue;
        // One failed file undoes the whole move; the empty result tells the caller that it failed.
        if (!QFile::rename(dir.filePath(file), QDir(sub).filePath(file))) {
            moveBack(settingsDir, sub);
            return QString();
        }
    }
    return sub;
}

bool moveBack(const QString &settingsDir, const QString &subFolder) {
    const QDir dir(withoutSeparator(settingsDir));
    QDir sub(subFolder);
    bool ok = true;
    for (const QString &file : sub.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // The file from the sub-folder wins over one of the same name, which would block the
        // rename.
        QFile::remove(dir.filePath(file));
        // The rename stands before "&& ok" so that the remaining files are still tried after a
        // failure.
        ok = QFile::rename(sub.filePath(file), dir.filePath(file)) && ok;
    }
    // After a failure the sub-folder stays, as it still holds files.
    if (ok)
        dir.rmdir(QFileInfo(subFolder).fileName());
    return ok;
}

// beforeFlash changes the wording alone; the answers map to the same choices in both cases.
KeptChoice askAboutKeptCopy(UserPrompts &prompts, const QString &settingsDir, bool beforeFlash) {
    const QString date = shownDate(keptDate(settingsDir));
    const QString folder = DQ + QDir::toNativeSeparators(withoutSeparator(settingsDir)) + DQ;
    QString text = QStringLiteral("The settings folder %1 holds a copy of the box's settings from "
                                  "%2 that an earlier flash kept and never copied back to the "
                                  "box.")
                       .arg(folder, date) +
                   CR + CR;
    if (beforeFlash)
        text += QStringLiteral("Yes: put that copy back on the box after this flash.") + CR +
                QStringLiteral("No: back up what the box holds now; the copy of %1 is moved into "
                               "a sub-folder of the settings folder.")
                    .arg(date) +
                CR + QStringLiteral("Cancel: do not flash.");
    else
        text +=
            QStringLiteral("The settings sent now replace what the box holds.") + CR +
            QStringLiteral("Yes: keep the copy of %1 to be put back at the next flash.").arg(date) +
            CR +
            QStringLiteral("No: the settings sent now count; the copy of %1 is moved into a "
                           "sub-folder of the settings folder.")
                .arg(date) +
            CR + QStringLiteral("Cancel: do not send.");
    switch (prompts.message(MsgKind::Question, text, MsgButtons::YesNoCancel)) {
    case MsgResult::Yes:
        return KeptChoice::PutBack;
    case MsgResult::No:
        return KeptChoice::SetAside;
    // Anything but Yes or No counts as Cancel, so nothing is flashed or sent without a clear
    // answer.
    default:
        return KeptChoice::Cancel;
    }
}

bool confirmSend(UserPrompts &prompts, const QString &settingsDir) {
    if (!restorePending(settingsDir))
        return true;
    switch (askAboutKeptCopy(prompts, settingsDir, false)) {
    // The marker stays, so the kept copy is still due after the send.
    case KeptChoice::PutBack:
        return true;
    case KeptChoice::SetAside:
        // Sending goes ahead only once the copy has been moved; otherwise the user is told that
        // nothing was sent.
        if (!moveKeptCopyAside(settingsDir).isEmpty())
            return true;
        errorWithBeep(prompts,
                      QStringLiteral("The kept copy of the settings in %1 cannot be "
                                     "moved into a sub-folder; nothing was sent.")
                          .arg(DQ + QDir::toNativeSeparators(withoutSeparator(settingsDir)) + DQ));
        return false;
    case KeptChoice::Cancel:
        break;
    }
    return false;
}

} // namespace bl::kept
