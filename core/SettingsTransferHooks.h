#pragma once
// The settings backup and restore as the sections that need them call them (the flash keeps the
// box's settings across a flash, the image install copies them into a new image). The settings
// section provides them (settings/SettingsTransfer.h); the window hands them to the other
// sections as these std::functions, bound to its one session, which the caller has opened.
//
//     SettingsTransferResult r = BACKUP_SETTINGS(dir, bar, percentLabel, withTimers);
//     if (!r) { /* r.message says what went wrong: show it; the folder kept its old copy */ }
//
// Neither routine throws for a failure of the box, the link or a local file: every failure comes
// back as a result that is not ok, with its message. The routines show no error box of their
// own; the caller shows r.message. Warnings that do not stop them (no satellites.xml in the
// folder, names skipped) they show themselves.
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;

namespace bl {

struct SettingsTransferResult {
    bool ok = false;
    // On failure: what went wrong, ready for an error box. Empty on success.
    QString message;
    // A backup that copied nothing because the box holds no settings file at all (the folder
    // keeps its earlier copy).
    bool nothingOnBox = false;
    // A backup whose copy would have replaced a larger earlier one, and the user kept the
    // earlier one.
    bool earlierCopyKept = false;

    explicit operator bool() const { return ok; }
    static SettingsTransferResult success() { return {true, QString()}; }
    static SettingsTransferResult failure(const QString &text) { return {false, text}; }
};

// Downloads the box's settings into Dir (a folder of the program, with or without a trailing
// separator). Bar and PercentLabel show the progress ("20" … "100"); either may be null.
using BackupSettingsFn = std::function<SettingsTransferResult(
    const QString &Dir, QProgressBar *Bar, QLabel *PercentLabel, bool WithTimers)>;

// Replaces the settings under Root on the box ("/" or an image folder, with a trailing "/")
// with those of Dir; NoReload skips the box's reload requests, AllSettings sends the whole set
// (configuration, registry, playlists, time offsets) besides the channel lists and services.
// Bar, PercentLabel ("1 %" … "100 %") and StatusLabel (the step's word) may be null.
using RestoreSettingsFn = std::function<SettingsTransferResult(
    const QString &Dir, const QString &Root, QProgressBar *Bar, QLabel *PercentLabel,
    QLabel *StatusLabel, bool WithTimers, bool NoReload, bool AllSettings)>;

} // namespace bl
