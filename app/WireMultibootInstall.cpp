// The image-install sheet, the image backup and restore and the USB stick buttons of the
// Multiboot page, built on the section's shared state that wireMultiboot() made.
#include "app/TForm1.h"
#include "core/Errors.h"
#include "multiboot/ImageBackup.h"
#include "multiboot/ImageInstall.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/UsbStick.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

namespace bl {

void TForm1::wireMultibootInstall() {
    MultibootState *s = section<MultibootState>();
    if (!s)
        return;
    MultibootMedium *medium = section<MultibootMedium>();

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

    auto install = std::make_shared<ImageInstall>(*s, ic, Payloads, LastImageDir);
    auto backup = std::make_shared<ImageBackup>(*s, Zip1, UnZip1);
    auto usb = std::make_shared<UsbStick>(*s);
    SectionObjects.push_back(install);
    SectionObjects.push_back(backup);
    SectionObjects.push_back(usb);
    ImageInstall *i = install.get();
    ImageBackup *b = backup.get();
    UsbStick *u = usb.get();

    // Hooks into the window and the other sections.
    i->BACKUP_SETTINGS = BACKUP_SETTINGS;
    i->RESTORE_SETTINGS = RESTORE_SETTINGS;
    i->setImageBitmap = [this](QLabel *image, int state) { setImageBitmap(image, state); };
    i->RIAVVIASOFT = [this] { Reboot->RIAVVIASOFT(); };
    i->Multiboot_Restore = [b](const QString &file) { b->Multiboot_Restore(file); };
    i->DragDropPanel1FileDropped = [this](QObject *sender, int x, int y, const QString &file) {
        if (Flash && Flash->DragDropPanel1FileDropped)
            Flash->DragDropPanel1FileDropped(sender, x, y, file);
    };
    b->ProgramDir = env_.programDir;
    b->MB_chkbox5 = ui.MB_chkbox5;
    b->SaveImageDialog = [this](const QString &proposed) {
        QString chosen =
            prompts_.saveFile(GetStr(241), proposed, QStringLiteral("Dreambox backups (*.blz)"));
        if (chosen.isEmpty())
            return chosen;
        if (QFileInfo(chosen).suffix().isEmpty())
            chosen += QStringLiteral(".blz");
        LastBackupDir = QFileInfo(chosen).absolutePath() + QDir::separator();
        return chosen;
    };
    if (medium) {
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
    }

    // The controls.
    ui.DragDropPanel2->OnFileDropped = [i](QObject *sender, int x, int y, const QString &file) {
        i->DragDropPanel2FileDropped(sender, x, y, file);
    };
    const auto onClick = [this](QAbstractButton *button, std::function<void()> fn) {
        connect(button, &QAbstractButton::clicked, this, [this, fn] { runGuarded(prompts_, fn); });
    };
    onClick(ui.SB_MBopenImage, [i] { i->SB_MBopenImageClick(false); });
    onClick(ui.MB_chkboxCOPY, [i] { i->MB_chkboxCOPYClick(); });
    onClick(ui.SBbackup, [b] { b->SBbackupClick(); });
    onClick(ui.MountUsbStick, [u] { u->MountUsbStickClick(); });
    onClick(ui.FormatUsbStick, [u] { u->FormatUsbStickClick(); });
}

} // namespace bl
