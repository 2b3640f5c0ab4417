#include "app/GuardedClick.h"
#include "app/TForm1.h"

#include <QAbstractButton>

namespace bl {

void TForm1::wireFlashSection() {
    Sections &s = sections;
    s.fullBackup =
        std::make_unique<FullBackup>(*Link, prompts_, LocaleStrings, Payloads, Zip1, *WAITform);
    s.fullBackup->LastBackupDir = &Ini.LastBackupDir;
    s.fullRestore = std::make_unique<FullRestore>(*Link, prompts_, LocaleStrings, *this, Payloads,
                                                  UnZip1, *WAITform);
    s.fullRestore->StandByCheckBox = ui.StandByCheckBox;

    FlashRunControls rc;
    rc.StandByCheckBox = ui.StandByCheckBox;
    rc.HelpLabel = ui.HelpLabel;
    FlashRunHooks hooks;
    hooks.BACKUP_SETTINGS = s.settingsTransfer->backupHook();
    hooks.RESTORE_SETTINGS = s.settingsTransfer->restoreHook();
    hooks.ResetMOUNTPOINT = [m = s.multiboot.get()] { m->ResetMOUNTPOINT(); };
    hooks.Flash_Restore = [r = s.fullRestore.get()](const QString &file) {
        r->Flash_Restore(file);
    };
    hooks.setImageBitmap = [this](QLabel *image, int state) { setImageBitmap(image, state); };
    s.flashRun =
        std::make_unique<FlashRun>(*Link, *s.flashPage, rc, std::move(hooks), *WND_RIAVVIO,
                                   Settings, Recent, LocaleStrings, prompts_, *this, Payloads);
    s.flashRun->LastImageDir = &Ini.LastImageDir;

    // The Flash page hands a file to the run that was built on it: a cycle, so the page's
    // hook is set here once the run exists.
    const auto dropped = [r = s.flashRun.get()](QObject *sender, int x, int y,
                                                const QString &file) {
        r->DragDropPanel1FileDropped(sender, x, y, file);
    };
    // A file dropped on the panel starts an operation like a click does.
    ui.DragDropPanel1->OnFileDropped = [dropped](QObject *sender, int x, int y,
                                                 const QString &file) {
        OperationScope operation;
        dropped(sender, x, y, file);
    };
    s.flashPage->DragDropPanel1FileDropped = dropped;
    onClick(ui.SB_FlashOpenImage, prompts_,
            [r = s.flashRun.get()] { r->SB_FlashOpenImageClick(); });
    onClick(ui.SB_flashBackup, prompts_, [b = s.fullBackup.get()] { b->SB_flashBackupClick(); });
}

} // namespace bl
