#pragma once
// Copies the box's settings between the box and a folder on the PC: BACKUP_SETTINGS downloads
// them, RESTORE_SETTINGS replaces them on the box (or inside a multiboot image folder) and asks
// the box to reload them. This class is the only code that knows which files make up the box's
// settings:
//   - /var/etc/satellites.xml;
//   - the files of /var/tuxbox/config/enigma/ whose names hold "bouquet", "service", "config",
//     "registry", "playlist", "timeOffsetMap" or "timer" and neither "bak" nor "org"
//     (case-sensitive).
//
// Both run inside a session the caller has opened (TempDirAndConnect(false)) and leave it open.
// How the other sections reach them: the window gives backupHook() and restoreHook()
// (core/SettingsTransferHooks.h, bound to the window's session) to the sections that need them
// when it builds them; a section keeps them as std::functions of those types:
//
//     // app/WireFlash.cpp
//     hooks.BACKUP_SETTINGS = sections.settingsTransfer->backupHook();
//     // in the flash run, session open:
//     if (auto r = BACKUP_SETTINGS(settings.SettingsDir, bar, label, timers); !r)
//         prompts.message(MsgKind::Error, r.message);
//
// Code in app/ may also call the object itself: form.sections.settingsTransfer.
//
// Results (see SettingsTransferHooks.h): never a PlatformError, FtpError or ConnectionLost out of
// these; every failure is a result that is not ok, with its message for the caller to show.
//
// BACKUP_SETTINGS downloads into a fresh folder inside Dir first; only when every download
// succeeded are the old files of Dir deleted and the new ones moved in, so a failed backup
// (a lost connection, a refused download) leaves the previous copy as it was. It takes what the
// box has (a box without channel lists, or without the channel-list folder, gives the rest); a
// box with no settings file at all gives a result marked nothingOnBox and leaves Dir as it was;
// a file larger than MaxFileBytes or a listing beyond the FTP client's bound fails the backup;
// a copy that lacks the satellite list, channel lists or service files of the earlier copy in
// Dir replaces it only after the user said yes (else a result marked earlierCopyKept).
//
// RESTORE_SETTINGS looks at the local folder first (a folder that is missing, unreadable or
// without any file to send changes nothing on the box), uploads the files in place, and only when
// every upload succeeded removes the box's old channel-list and service files that the folder no
// longer holds; then, unless NoReload, it asks the box's web interface to reload (each request's
// exit status checked, each wait bounded). A failed upload ends in a message naming the files and
// which of them are now missing on the box.
#include "core/SectionBase.h"
#include "core/SettingsTransferHooks.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace bl {

class ConnectionSettings;
class LocaleTable;
class Session;
class UserPrompts;

class SettingsTransfer {
public:
    SettingsTransfer(Session &session, const ConnectionSettings &connection,
                     const LocaleTable &texts, UserPrompts &prompts);

    SettingsTransferResult BACKUP_SETTINGS(const QString &Dir, QProgressBar *Bar,
                                           QLabel *PercentLabel, bool WithTimers);
    SettingsTransferResult RESTORE_SETTINGS(const QString &Dir, const QString &Root,
                                            QProgressBar *Bar, QLabel *PercentLabel,
                                            QLabel *StatusLabel, bool WithTimers, bool NoReload,
                                            bool AllSettings);

    // The two routines as the hooks the window hands to the other sections.
    BackupSettingsFn backupHook();
    RestoreSettingsFn restoreHook();

    // The name filters: a settings name holds neither "bak" nor "org" and at least one word of
    // the operation's word set (case-sensitive substrings).
    static bool isBackupName(const QString &name, bool withTimers);
    static bool isRestoreName(const QString &name, bool withTimers, bool allSettings);
    // A name that may become a local file name or an FTP path part: not empty, not "." or "..",
    // no "/", "\", ".." and no control character.
    static bool isSafeName(const QString &name);

    // The reload waits (StatusWait of BoxShell::RunChecked): slices of ReloadWaitSliceMs (each
    // without the prompt moves the bar on by one), at most ReloadWaitSlices of them per request,
    // then the request is interrupted and counts as failed.
    int ReloadWaitSliceMs = 10000;
    int ReloadWaitSlices = 18;

    // The fixed names of the settings files' places on the box (below the root).
    static inline const QString SatellitesFolder = QStringLiteral("var/etc");
    static inline const QString SatellitesName = QStringLiteral("satellites.xml");
    static inline const QString EnigmaFolder = QStringLiteral("var/tuxbox/config/enigma");
    // The largest settings file a backup takes: the box keeps them in its flash, which holds
    // far less; a larger one ends the backup, and the earlier copy stays.
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

private:
    class Progress;
    std::optional<QStringList> listBoxFolder(const QString &folder);
    // The restore's steps after the uploads.
    struct RestoreUploads;
    QString incompleteSendText(const RestoreUploads &uploads, const QString &etc,
                               const QString &enigma);
    std::optional<QString> requestReloads(Progress &progress,
                                          const std::function<void(const QString &)> &status,
                                          bool WithTimers);

    Session &session_;
    const ConnectionSettings &connection_;
    const LocaleTable &texts_;
    UserPrompts &prompts_;
};

} // namespace bl
