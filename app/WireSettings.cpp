#include "app/TForm1.h"
#include "flash/KeptSettings.h"
#include "settings/SettingsSendReceive.h"
#include "settings/SettingsTransfer.h"

namespace bl {

void TForm1::wireSettingsTransfer() {
    // The backup and restore inside the window's session, also for the Flash and Multiboot
    // sections: their wiring copies BACKUP_SETTINGS and RESTORE_SETTINGS into their hooks.
    auto transfer = std::make_shared<SettingsTransfer>(*Link, *this, LocaleStrings, prompts_);
    BACKUP_SETTINGS = transfer->backupHook();
    RESTORE_SETTINGS = transfer->restoreHook();
    SectionObjects.push_back(transfer);

    // The Configure page's send and receive.
    SettingsSendReceiveControls controls;
    controls.CB_Tlist1 = ui.CB_Tlist1;
    controls.SB_inviaSettings = ui.SB_inviaSettings;
    controls.SB_riceviSettings = ui.SB_riceviSettings;
    controls.CB_Tlist2 = ui.CB_Tlist2;
    auto page = std::make_shared<SettingsSendReceive>(
        *Link, *transfer, Settings, controls, env_.programDir, [this] { return WAITform; },
        LocaleStrings, prompts_);
    SectionObjects.push_back(page);
    SettingsSendReceive *handlers = page.get();
    // A copy of the box's settings that a flash kept and never copied back: the send changes
    // what the box holds, so the user says what the copy is for now.
    page->BeforeSend = [this] {
        return kept::confirmSend(prompts_, SettingsFolders::programSettingsDir(env_.programDir));
    };
    connect(ui.SB_inviaSettings, &QAbstractButton::clicked, this, [this, handlers] {
        runGuarded(prompts_, [handlers] { handlers->SB_inviaSettingsClick(); });
    });
    connect(ui.SB_riceviSettings, &QAbstractButton::clicked, this, [this, handlers] {
        runGuarded(prompts_, [handlers] { handlers->SB_riceviSettingsClick(); });
    });
}

} // namespace bl
