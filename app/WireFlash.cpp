#include "app/TForm1.h"
#include "flash/FlashRun.h"
#include "flash/FullBackup.h"
#include "flash/FullRestore.h"

#include <QAbstractButton>

namespace bl {

void TForm1::wireFlashSection() {
    FlashRunControls rc;
    rc.StandByCheckBox = ui.StandByCheckBox;
    rc.HelpLabel = ui.HelpLabel;
    auto run = std::make_shared<FlashRun>(*Link, *Flash, rc, Settings, Recent, LocaleStrings,
                                          prompts_, *this, Payloads);
    auto backup = std::make_shared<FullBackup>(*Link, prompts_, LocaleStrings, Payloads, Zip1);
    auto restore =
        std::make_shared<FullRestore>(*Link, prompts_, LocaleStrings, *this, Payloads, UnZip1);
    SectionObjects.push_back(run);
    SectionObjects.push_back(backup);
    SectionObjects.push_back(restore);

    // The dialogs exist only after the window: looked up at each use.
    run->restartDialog = [this] { return WND_RIAVVIO; };
    backup->waitForm = [this] { return WAITform; };
    restore->waitForm = [this] { return WAITform; };
    run->setImageBitmap = [this](QLabel *image, int state) { setImageBitmap(image, state); };
    run->LastImageDir = &LastImageDir;
    backup->LastBackupDir = &LastBackupDir;
    restore->StandByCheckBox = ui.StandByCheckBox;
    run->Flash_Restore = [r = restore.get()](const QString &file) { r->Flash_Restore(file); };
    // The Multiboot section sets ResetMOUNTPOINT after this wiring.
    run->ResetMOUNTPOINT = [this] {
        if (ResetMOUNTPOINT)
            ResetMOUNTPOINT();
    };
    // The settings section's backup and restore inside the window's session (set by its wiring).
    run->BACKUP_SETTINGS = [this](const QString &dir, QProgressBar *bar, QLabel *label,
                                  bool timers) {
        if (!BACKUP_SETTINGS)
            return SettingsTransferResult::failure(
                QStringLiteral("The settings backup is not available."));
        return BACKUP_SETTINGS(dir, bar, label, timers);
    };
    run->RESTORE_SETTINGS = [this](const QString &dir, const QString &root, QProgressBar *bar,
                                   QLabel *label, QLabel *status, bool timers, bool noReload,
                                   bool all) {
        if (!RESTORE_SETTINGS)
            return SettingsTransferResult::failure(
                QStringLiteral("The settings restore is not available."));
        return RESTORE_SETTINGS(dir, root, bar, label, status, timers, noReload, all);
    };

    const auto dropped = [r = run.get()](QObject *sender, int x, int y, const QString &file) {
        r->DragDropPanel1FileDropped(sender, x, y, file);
    };
    ui.DragDropPanel1->OnFileDropped = dropped;
    Flash->DragDropPanel1FileDropped = dropped;
    connect(ui.SB_FlashOpenImage, &QAbstractButton::clicked, this,
            [this, r = run.get()] { runGuarded(prompts_, [r] { r->SB_FlashOpenImageClick(); }); });
    connect(ui.SB_flashBackup, &QAbstractButton::clicked, this,
            [this, b = backup.get()] { runGuarded(prompts_, [b] { b->SB_flashBackupClick(); }); });
}

} // namespace bl
