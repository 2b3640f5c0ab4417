#pragma once
// The image-install sheet of the Multiboot page: a file dropped on DragDropPanel2 (or chosen with
// SB_MBopenImage) is classified; a firmware image (CRAMFS part, then a SquashFS part from byte
// 1,179,648) is installed into the next image folder of the medium, a multiboot backup goes to
// the restore (ImageBackup), anything else is refused.
//
// The install: the image name (TWAITform), the session, a check that the medium is still there
// (MediumPresence.h), the leftovers of an earlier run that did not finish removed and a folder in
// the new image's place removed only when the user lets it go (Leftovers.h), a check of the
// medium's free space against the image's size, the box's settings backed up (option
// MB_chkboxCOPY) into a folder of the install's own inside TempDir, the unpack tools un and unc
// and the image uploaded (the uploaded size compared), the new folder made and marked as
// unfinished, the unpack on the box followed through the script's lines (bounded; a prompt
// before "--- DONE" is an error), the boot script go, Image.info, the start-up script patched
// (rcS_org kept), the mark removed, the boot menu rewritten, the settings copied into the new
// image, the free space read again (also after a failure), and on request the soft reboot once
// the session is closed. A failed install leaves no working files and no half-made image folder
// behind where the box still lets the program remove them, and what it leaves carries the mark.
#include "core/SectionBase.h"
#include "core/SettingsTransferHooks.h"
#include "link/PayloadDelivery.h"
#include "widgets/StepList.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;

namespace bl {

class BoxShell;
class MultibootState;
class TDragDropPanel;

// The install sheet's controls; the window fills it.
struct ImageInstallControls {
    TDragDropPanel *DragDropPanel2 = nullptr;
    QAbstractButton *SB_MBopenImage = nullptr;
    QLabel *ST_mbinstall = nullptr;
    // Steps 0, 0b, 1, 2, 3, 4: icons and labels.
    QLabel *MB_img[6] = {};
    QLabel *MB_step[6] = {};
    QLabel *LBL_MB_transf = nullptr;
    QProgressBar *MB_PBar_percento = nullptr;
    QLabel *MB_LB_percento = nullptr;
    QCheckBox *MB_chkboxCOPY = nullptr;
    QCheckBox *MB_chkbox5 = nullptr;
    QCheckBox *MB_chkbox6 = nullptr;
    QLabel *HelpLabel = nullptr;
};

// The install steps in list order.
enum InstallStep { Step0 = 0, Step0b = 1, Step1 = 2, Step2 = 3, Step3 = 4, Step4 = 5 };

// What a dropped file is, from its first 32 bytes.
enum class DroppedFileKind { Image, MultibootBackup, FullBackup, Other };
// Bytes 16-31 "Compressed ROMFS": an image; else bytes 0-15 "BRIMMERLODE MBKP" or "... FBKP";
// each text taken up to its first NUL (a short or unreadable file gives empty texts). size: the
// file's size (0 when it cannot be read).
DroppedFileKind ClassifyDroppedFile(const QString &path, qint64 *size = nullptr);

// The name the name dialog proposes: the first 16 characters of the file name (extension
// included), filtered by CheckString.
QString ProposedImageName(const QString &fileName);

// The start-up script with every line that holds "mount -t jffs2" replaced by "# Line removed by
// Brimmerlode". Lines end at LF or CR LF; a CR standing alone is dropped; every line of the
// result ends with LF (an empty script gives a single LF).
QByteArray PatchStartupScript(const QByteArray &rcS);

// The free space (KB) the unpack needs on the medium for an image of that many bytes: the image
// itself, its cut-out SquashFS part and the unpacked trees side by side, taken as four times the
// image, and never less than the 20,000 KB every install needs.
long long InstallSpaceNeededKb(qint64 imageBytes);

// What the install reaches in the window and the other sections; every hook must be set.
struct ImageInstallHooks {
    // The settings section's routines inside the section's session.
    BackupSettingsFn BACKUP_SETTINGS;
    RestoreSettingsFn RESTORE_SETTINGS;
    // Paints a step icon: 0 running, 1 done, 2 failed.
    std::function<void(QLabel *image, int state)> setImageBitmap;
    // The soft restart of the box after a successful install (when asked for).
    std::function<void()> RIAVVIASOFT;
    // The restore of an image backup dropped on the panel.
    std::function<void(const QString &file)> Multiboot_Restore;
    // The Flash page's drop, for a file chosen from the Flash page's open button.
    std::function<void(QObject *sender, int x, int y, const QString &file)>
        DragDropPanel1FileDropped;
};

class ImageInstall {
public:
    // lastImageDir: the folder of the image dialog (kept in the settings file).
    ImageInstall(MultibootState &state, ImageInstallControls controls, ImageInstallHooks hooks,
                 PayloadSource payloads, QString &lastImageDir);

    // The image dialog of both open buttons: the chosen file goes to DragDropPanel2FileDropped
    // (fromFlashPage false) or to the Flash page's DragDropPanel1FileDropped.
    void SB_MBopenImageClick(bool fromFlashPage);
    // OnFileDropped of DragDropPanel2; returns when the whole operation has ended.
    void DragDropPanel2FileDropped(QObject *Sender, int X, int Y, const QString &filename);
    void MBFlashTimerTimer();
    void TaroccoTimer1Timer();
    void MB_chkboxCOPYClick();

    QTimer MBFlashTimer;  // 500 ms: blinking of ST_mbinstall
    QTimer TaroccoTimer1; // 880 ms: the simulated unpack percentage

    // The folder of the install's settings copy: inside TempDir, removed after the install.
    QString InstallSettingsDir() const;

    // Set by the last install: true only when it ended with text 83.
    bool LastInstallSucceeded = false;

    // Bounds of the waits (ms): simple commands, and the unpack on the box.
    int PromptMs = 60000;
    int UnpackMs = 30 * 60 * 1000;

private:
    // The install and its phases, in order.
    bool install(const QString &filename, qint64 size);
    struct InstallRun;
    enum class Unpacked { Failed, Whole, WithoutSettingsCopy };
    std::optional<QString> confirmAndName(const QString &shown);
    bool roomForUnpack(InstallRun &run, qint64 size);
    bool backUpSettings(InstallRun &run);
    void uploadImage(InstallRun &run, PayloadDelivery &delivery, const QString &filename,
                     qint64 size);
    Unpacked unpackImage(InstallRun &run);
    void writeBootFiles(InstallRun &run, PayloadDelivery &delivery);
    bool copySettingsIn(InstallRun &run, const QString &note);
    void afterFailedInstall(InstallRun &run);
    void showFreeSpaceAfterFailure(InstallRun &run);
    QString askImageName(const QString &fileName);
    StepList &steps();
    void startStep(int step);
    void endStep(int step);
    void failStep(int step);
    void clearSteps();
    void placeTransferLabel();
    void showPercent(int percent);
    void removeWorkingFiles(BoxShell &shell);
    // What the medium holds now, for the message of a failure.
    QString installHolds_;

    MultibootState &s_;
    ImageInstallControls c_;
    const BackupSettingsFn BACKUP_SETTINGS;
    const RestoreSettingsFn RESTORE_SETTINGS;
    const std::function<void(QLabel *image, int state)> setImageBitmap;
    const std::function<void()> RIAVVIASOFT;
    const std::function<void(const QString &file)> Multiboot_Restore;
    const std::function<void(QObject *sender, int x, int y, const QString &file)>
        DragDropPanel1FileDropped;
    PayloadSource payloads_;
    QString &lastImageDir_;
    StepList steps_{6};
};

} // namespace bl
