#pragma once
// The copy of the box's settings that a flash keeps in the program's settings folder.
//
// The copy is never thrown away before a new one is complete: the flash backs the box up into a
// staging folder beside the settings folder ("settings.new") and puts it in place only when the
// backup ended without an error. A copy that a flash took and that was never copied back to the
// box (the box did not come back, the user stopped the wait, the restore failed) carries the
// marker file ".restore-pending": the box then holds only the new image's defaults, so the next
// flash keeps that copy instead of backing those defaults up over it, and copies it back.
#include <QString>

namespace bl::kept {

inline const QString PendingMarker = QStringLiteral(".restore-pending");

// The folder without its trailing separator.
QString withoutSeparator(const QString &dir);
// The staging folder for a settings folder (with a trailing separator).
QString stagingFor(const QString &settingsDir);

// Whether the copy in settingsDir was taken by a flash and not yet copied back.
bool restorePending(const QString &settingsDir);
// Sets or clears the marker; false when the marker could not be written or removed.
bool setRestorePending(const QString &settingsDir, bool pending);

// Creates the staging folder for settingsDir (removing what an earlier run left in it) and
// returns it with a trailing separator; empty when it cannot be made.
QString prepareStaging(const QString &settingsDir);
// Puts the staged folder in the place of settingsDir: the old folder is renamed aside, the staged
// one renamed into its place, and only then the old one removed. False (and settingsDir as it
// was) when that cannot be done.
bool replaceWithStaged(const QString &settingsDir, const QString &stagedDir);

} // namespace bl::kept
