#include "app/GuardedClick.h"
#include "app/TForm1.h"
#include "flash/KeptSettings.h"

namespace bl {

void TForm1::wireSettingsTransfer() {
    // The backup and restore inside the window's session, also for the Flash and Multiboot
    // sections: they are given its hooks when they are built.
    sections.settingsTransfer =
        std::make_unique<SettingsTransfer>(*Link, *this, LocaleStrings, prompts_);

    // The Configure page's send and receive.
    SettingsSendReceiveControls controls;
    controls.CB_Tlist1 = ui.CB_Tlist1;
    controls.SB_inviaSettings = ui.SB_inviaSettings;
    controls.SB_riceviSettings = ui.SB_riceviSettings;
    controls.CB_Tlist2 = ui.CB_Tlist2;
    // Before a send: a copy of the box's settings that a flash kept and never copied back. The
    // send changes what the box holds, so the user says what the copy is for now.
    sections.settingsPage = std::make_unique<SettingsSendReceive>(
        *Link, *sections.settingsTransfer, Settings, controls, env_.programDir, *WAITform,
        LocaleStrings, prompts_, *this, [this] {
            return kept::confirmSend(prompts_,
                                     SettingsFolders::programSettingsDir(env_.programDir));
        });
    SettingsSendReceive *handlers = sections.settingsPage.get();
    onClick(ui.SB_inviaSettings, prompts_, [handlers] { handlers->SB_inviaSettingsClick(); });
    onClick(ui.SB_riceviSettings, prompts_, [handlers] { handlers->SB_riceviSettingsClick(); });
}

} // namespace bl
