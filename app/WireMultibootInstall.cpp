// The image-install sheet, the image backup and restore and the USB stick buttons of the
// Multiboot page, built on the section's shared state that wireMultiboot() made.
#include "app/GuardedClick.h"
#include "app/TForm1.h"
#include "core/Errors.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

namespace bl {

void TForm1::wireMultibootInstall() {
    MultibootState &s = *sections.multiboot;
    MultibootMedium *medium = sections.medium.get();

    // The image backup's save dialog remembers its folder in the settings file.
    sections.imageBackup =
        std::make_unique<ImageBackup>(s, Zip1, UnZip1, [this](const QString &proposed) {
            QString chosen = prompts_.saveFile(GetStr(241), proposed,
                                               QStringLiteral("Dreambox backups (*.blz)"));
            if (chosen.isEmpty())
                return chosen;
            if (QFileInfo(chosen).suffix().isEmpty())
                chosen += QStringLiteral(".blz");
            Ini.LastBackupDir = QFileInfo(chosen).absolutePath() + QDir::separator();
            return chosen;
        });
    sections.usbStick = std::make_unique<UsbStick>(s);
    ImageBackup *b = sections.imageBackup.get();
    UsbStick *u = sections.usbStick.get();

    ImageInstallControls ic;
    ic.DragDropPanel2 = ui.DragDropPanel2;
    ic.SB_MBopenImage = ui.SB_MBopenImage;
    ic.ST_mbinstall = ui.ST_mbinstall;
    QLabel *icons[6] = {ui.MB_img0, ui.MB_img0b, ui.MB_img1, ui.MB_img2, ui.MB_img3, ui.MB_img4};
    QLabel *steps[6] = {ui.MB_step0, ui.MB_step0b, ui.MB_step1,
                        ui.MB_step2, ui.MB_step3,  ui.MB_step4};
    std::copy(std::begin(icons), std::end(icons), ic.MB_img);
    std::copy(std::begin(steps), std::end(steps), ic.MB_step);
    ic.LBL_MB_transf = ui.LBL_MB_transf;
    ic.MB_PBar_percento = ui.MB_PBar_percento;
    ic.MB_LB_percento = ui.MB_LB_percento;
    ic.MB_chkboxCOPY = ui.MB_chkboxCOPY;
    ic.MB_chkbox5 = ui.MB_chkbox5;
    ic.MB_chkbox6 = ui.MB_chkbox6;
    ic.HelpLabel = ui.HelpLabel;

    // Hooks into the window and the other sections.
    ImageInstallHooks hooks;
    hooks.BACKUP_SETTINGS = sections.settingsTransfer->backupHook();
    hooks.RESTORE_SETTINGS = sections.settingsTransfer->restoreHook();
    hooks.setImageBitmap = [this](QLabel *image, int state) { setImageBitmap(image, state); };
    hooks.RIAVVIASOFT = [r = Reboot.get()] { r->RIAVVIASOFT(); };
    hooks.Multiboot_Restore = [b](const QString &file) { b->Multiboot_Restore(file); };
    hooks.DragDropPanel1FileDropped = [r = sections.flashRun.get()](QObject *sender, int x, int y,
                                                                    const QString &file) {
        r->DragDropPanel1FileDropped(sender, x, y, file);
    };
    sections.imageInstall =
        std::make_unique<ImageInstall>(s, ic, std::move(hooks), Payloads, Ini.LastImageDir);
    ImageInstall *i = sections.imageInstall.get();

    b->ProgramDir = env_.programDir;
    b->MB_chkbox5 = ui.MB_chkbox5;
    // The medium and the stick call each other (the medium mounts the stick, the stick's
    // format searches the medium again): the two hooks are set here, once both exist.
    medium->MOUNT_USB_STICK = [u](bool connected) { return u->MOUNT_USB_STICK(connected); };
    // The search after a format shows the lists again, but the user stays on the sheet of
    // the stick's buttons.
    u->RefreshMedium = [medium, sheets = ui.PageControl2] {
        struct KeepSheet {
            QTabWidget *tabs;
            QWidget *shown;
            ~KeepSheet() {
                if (tabs && shown)
                    tabs->setCurrentWidget(shown);
            }
        } keep{sheets, sheets ? sheets->currentWidget() : nullptr};
        medium->MB_RefreshSBClick();
    };

    // The controls.
    ui.DragDropPanel2->OnFileDropped = [i](QObject *sender, int x, int y, const QString &file) {
        OperationScope operation; // a drop starts an operation like a click does
        i->DragDropPanel2FileDropped(sender, x, y, file);
    };
    onClick(ui.SB_MBopenImage, prompts_, [i] { i->SB_MBopenImageClick(false); });
    onClick(ui.MB_chkboxCOPY, prompts_, [i] { i->MB_chkboxCOPYClick(); });
    onClick(ui.SBbackup, prompts_, [b] { b->SBbackupClick(); });
    onClick(ui.MountUsbStick, prompts_, [u] { u->MountUsbStickClick(); });
    onClick(ui.FormatUsbStick, prompts_, [u] { u->FormatUsbStickClick(); });
}

} // namespace bl
