#pragma once
// The copy of the box's settings that a flash keeps in the program's settings folder.
//
// A copy that a flash took and that was never copied back to the box (the box did not come back,
// the user stopped the wait, the restore failed) carries the marker file ".restore-pending": the
// box then holds only the new image's defaults, so the next flash keeps that copy instead of
// backing those defaults up over it, and copies it back. (The settings backup itself replaces a
// copy only once the new one is complete.)
#include <QString>

namespace bl::kept {

inline const QString PendingMarker = QStringLiteral(".restore-pending");

// The folder without its trailing separator.
QString withoutSeparator(const QString &dir);

// Whether the copy in settingsDir was taken by a flash and not yet copied back.
bool restorePending(const QString &settingsDir);
// Sets or clears the marker; false when the marker could not be written or removed.
bool setRestorePending(const QString &settingsDir, bool pending);

} // namespace bl::kept
