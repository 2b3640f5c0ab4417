#pragma once
// The check of a dropped or chosen file and the flash run: a CRAMFS image is written into the
// box's flash memory by the on-box writer zw, a full backup goes to the restore (Flash_Restore),
// anything else is refused with a message.
//
// The run follows zw's lines per tag ("Zw" erase, "Wr" write) and ends with an error message,
// never with the success report, when zw prints an error line ("***"), when zw ends without
// restarting the box, when the connection is lost before zw's reboot line, or when a stage
// exceeds its bound. Once zw runs, the run never closes the connection itself before zw has
// ended (that would kill zw in the middle of the write): after an error line it follows zw to its
// end first. The wait for the box to come back starts only after the box went down (reboot line
// seen and the connection dropped).
//
// Settings around a flash (program-folder mode): the settings backup replaces the copy in
// SettingsDir only once the new one is complete (a failed backup leaves the old copy); a box that
// holds no settings at all is flashed all the same, without a copy to put back. A copy that was
// never copied back to the box is marked once the erase has started; the next flash asks whether
// to put it back or to back up what the box holds then, setting the kept copy aside in a
// sub-folder (see KeptSettings.h).
#include "core/SectionBase.h"
#include "core/SettingsTransferHooks.h"
#include "flash/KeptSettings.h"
#include "flash/ToolFollower.h"
#include "link/PayloadDelivery.h"
#include "widgets/StepList.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QObject;
class QProgressBar;

namespace bl {

class ConnectionSettings;
class FlashPage;
class LocaleTable;
class RecentImageList;
class Session;
class TWND_RIAVVIO;
class UserPrompts;
struct SettingsFolders;

// What a file's first 32 bytes and its size make of it.
enum class ImageKind {
    CramfsImage,     // "Compressed ROMFS" at bytes 16-31 (whatever bytes 0-15 hold)
    FullBackup,      // "BRIMMERLODE FBKP" at bytes 0-15
    MultibootBackup, // "BRIMMERLODE MBKP" at bytes 0-15
    NotValid,        // anything else, a file under 32 bytes, a file that cannot be read
};
struct ImageCheck {
    ImageKind kind = ImageKind::NotValid;
    qint64 size = -1; // bytes; -1 when the file cannot be opened
};
// The classification of the file at path (each 16-byte field read as a text up to its first NUL,
// compared exactly).
ImageCheck CheckImageFile(const QString &path);

// The largest CRAMFS image the box's flash takes (0x600000).
inline constexpr qint64 kMaxImageSize = 6291456;

// The controls of the run beyond those of the Flash page.
struct FlashRunControls {
    QCheckBox *StandByCheckBox = nullptr;
    QLabel *HelpLabel = nullptr;
};

// What the run reaches in the window and the other sections; every hook must be set.
struct FlashRunHooks {
    // The settings section's routines inside this session.
    BackupSettingsFn BACKUP_SETTINGS;
    RestoreSettingsFn RESTORE_SETTINGS;
    // The Multiboot section forgets its medium.
    std::function<void()> ResetMOUNTPOINT;
    // The restore of a full backup dropped on the panel.
    std::function<void(const QString &filename)> Flash_Restore;
    // Paints a step icon: 0 running, 1 done, 2 failed.
    std::function<void(QLabel *image, int state)> setImageBitmap;
};

class FlashRun {
public:
    FlashRun(Session &session, FlashPage &page, FlashRunControls controls, FlashRunHooks hooks,
             TWND_RIAVVIO &restartDialog, const SettingsFolders &settings, RecentImageList &recent,
             const LocaleTable &texts, UserPrompts &prompts, const ConnectionSettings &connection,
             PayloadSource payloads);

    // The OnFileDropped of DragDropPanel1: checks the file and flashes, restores or refuses it.
    // Errors that end a run leave as exceptions (PlatformError), after the session is closed.
    void DragDropPanel1FileDropped(QObject *Sender, int X, int Y, const QString &filename);
    // The Flash page's open button: the image dialog, then DragDropPanel1FileDropped.
    void SB_FlashOpenImageClick();

    // The folder the image dialog opens in, with a trailing separator (kept in the INI file).
    QString *LastImageDir = nullptr;

    // The step list; StepIcon[n]: the icon step n shows now (-1 none, 0 running, 1 done, 2
    // failed).
    StepList StepIcon{8};

    // Bounds, in milliseconds.
    int PromptTimeoutMs = 30000;     // a short shell command (rm, wget) answers with the prompt
    int ZwStallTimeoutMs = 120000;   // zw prints nothing for this long: the box stopped answering
    int ZwStageTimeoutMs = 1800000;  // the erase or the write takes longer than this
    int RebootLineTimeoutMs = 60000; // from the end of the write to zw's reboot line
    int BoxDownTimeoutMs = 90000;    // from the reboot line to the box going down
    int FtpGoneTimeoutMs = 10000;    // the FTP disconnected event after quitting
    int ReconnectTimeoutMs = 900000; // the box does not come back: as if the user gave up
    int TvMessageTimeoutMs = 30000;  // the closing television message

    // Lines the final report of the last run adds about the settings copy.
    QStringList Report;

    // The follower of zw's lines of the last run (for tests and diagnosis).
    const ToolFollower &zwLines() const { return zw_; }

private:
    class RunGuard;
    void prepare();
    void flashImage(const QString &path, const QString &name, qint64 size);
    // What the box's flash holds now, for the message of a failure.
    QString holds_;
    void keepSettings(std::optional<kept::KeptChoice> choice);
    void markEraseStarted();
    void deliverChecked(const Payload &payload);
    void command(const QString &line);
    enum class BoxBack { NotWaited, Restored, NotRestored, GaveUp, LoginFailed };
    bool openSession();
    void uploadImage(const QString &path, qint64 size);
    void runZw();
    void closeForRestart();
    void finalReport(const QString &name, bool copyBack, BoxBack back, RunGuard &guard);
    BoxBack waitForTheBox();
    StepList &steps();
    void stepStart(int n);
    void stepEnd(int n);
    void stepFail(int n);
    void setBold(int n, bool bold);
    void setIcon(int n, int state);
    QString GetStr(int n) const;

    Session &session_;
    FlashPage &page_;
    FlashRunControls c_;
    const BackupSettingsFn BACKUP_SETTINGS;
    const RestoreSettingsFn RESTORE_SETTINGS;
    const std::function<void()> ResetMOUNTPOINT;
    const std::function<void(const QString &filename)> Flash_Restore;
    const std::function<void(QLabel *image, int state)> setImageBitmap;
    TWND_RIAVVIO &restartDialog_;
    const SettingsFolders &settings_;
    RecentImageList &recent_;
    const LocaleTable &texts_;
    UserPrompts &prompts_;
    const ConnectionSettings &connection_;
    PayloadSource payloads_;
    ToolFollower zw_;
    int currentStep_ = -1;
    // Whether this run copies the settings back after the flash.
    bool copyBack_ = false;
    // A marker for this run's copy waits for the erase to start.
    bool markerPrepared_ = false;
    // The marker counts: the settings copy of this flash waits on the PC for the next one.
    bool keptArmed_ = false;
};

} // namespace bl
