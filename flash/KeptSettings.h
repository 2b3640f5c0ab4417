#pragma once
// The copy of the box's settings that a flash keeps in the program's settings folder.
//
// A copy that a flash took and that was never copied back to the box (the box did not come back,
// the user stopped the wait, the restore failed) carries the marker file ".restore-pending". The
// marker is written only once the flash memory may have changed (zw's erase has started): a flash
// that ends before that leaves none. While it is there, the next flash and a settings send from
// the Configure page ask what the copy is for (askAboutKeptCopy): put back on the box, or set
// aside for what the box holds now. Set aside, it is moved into a dated sub-folder of the
// settings folder, never deleted.
#include <QDateTime>
#include <QString>

namespace bl {
class UserPrompts;
}

namespace bl::kept {

inline const QString PendingMarker = QStringLiteral(".restore-pending");
// The marker of a copy whose flash has not reached its erase yet (it does not count).
inline const QString PreparedMarker = QStringLiteral(".restore-pending.new");

// The folder without its trailing separator.
QString withoutSeparator(const QString &dir);

// Whether the copy in settingsDir was taken by a flash and not yet copied back.
bool restorePending(const QString &settingsDir);
// Sets (the copy taken now) or clears the marker; false when it could not be written or removed.
bool setRestorePending(const QString &settingsDir, bool pending);
// When the kept copy was taken: the time the marker records, else the marker file's time.
QDateTime keptDate(const QString &settingsDir);
// The date as the questions name it.
QString shownDate(const QDateTime &when);

// The marker of a copy taken at `taken`, written beside the real one so that a folder that
// cannot take it shows before the flash starts; arm makes it count, drop removes it.
bool prepareRestorePending(const QString &settingsDir, const QDateTime &taken);
bool armRestorePending(const QString &settingsDir);
void dropPreparedMarker(const QString &settingsDir);

// Moves the kept copy (every file of the folder, its marker included) into a new sub-folder
// named after the copy's date; returns the sub-folder's path, empty when the copy could not be
// moved completely (what was moved then goes back).
QString moveKeptCopyAside(const QString &settingsDir);
// Moves a copy set aside back into the folder (after a backup that failed); false when a file
// could not go back (it then stays in the sub-folder).
bool moveBack(const QString &settingsDir, const QString &subFolder);

enum class KeptChoice { PutBack, SetAside, Cancel };
// The question about a kept copy, naming its date. beforeFlash: Yes puts it back after the
// flash, No backs up what the box holds now; otherwise (a settings send): Yes keeps it for the
// next flash, No sets it aside now. Cancel stops the operation.
KeptChoice askAboutKeptCopy(UserPrompts &prompts, const QString &settingsDir, bool beforeFlash);
// Before a settings send: true when it may go on. With a kept copy in settingsDir it asks; "set
// aside" moves the copy into its sub-folder now (a copy that cannot be moved stops the send).
bool confirmSend(UserPrompts &prompts, const QString &settingsDir);

} // namespace bl::kept
