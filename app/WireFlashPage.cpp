// The Flash page's controls and the Configure page's settings-folder chooser.
#include "app/GuardedClick.h"
#include "app/TForm1.h"

#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>

namespace bl {

void TForm1::wireFlashPage() {
    FlashPageControls fc;
    QLabel *steps[8] = {ui.LBL_step_0, ui.LBL_step_1, ui.LBL_step_2, ui.LBL_step_3,
                        ui.LBL_step_4, ui.LBL_step_5, ui.LBL_step_6, ui.LBL_step_7};
    QLabel *icons[8] = {ui.IM_step0, ui.IM_step1, ui.IM_step2, ui.IM_step3,
                        ui.IM_step4, ui.IM_step5, ui.IM_step6, ui.IM_step7};
    std::copy(std::begin(steps), std::end(steps), fc.LBL_step);
    std::copy(std::begin(icons), std::end(icons), fc.IM_step);
    fc.LBL_step_0B = ui.LBL_step_0B;
    fc.LBL_step_2B = ui.LBL_step_2B;
    fc.LBL_step_7B = ui.LBL_step_7B;
    fc.LB_flash = ui.LB_flash;
    fc.PBar_percento = ui.PBar_percento;
    fc.Lab_percento = ui.Lab_percento;
    fc.CopiaSettingsCheckBox = ui.CopiaSettingsCheckBox;
    fc.TimerLbox = ui.TimerLbox;
    fc.SB_SETTINGS1 = ui.SB_SETTINGS1;
    fc.SB_SETTINGS2 = ui.SB_SETTINGS2;
    fc.settingpanel = ui.settingpanel;
    fc.LBL_settingspath = ui.LBL_settingspath;
    fc.LB_recent = ui.LB_recent;
    fc.Popup_Recent = ui.Popup_Recent;
    fc.Cancella1 = ui.Cancella1;
    fc.Aprilacartelladiorigine1 = ui.Aprilacartelladiorigine1;
    sections.flashPage =
        std::make_unique<FlashPage>(fc, Settings, Recent, LocaleStrings, prompts_,
                                    [this] { ui.PageControl1->setCurrentWidget(ui.TabSheet1); });
    FlashPage *Flash = sections.flashPage.get();

    SettingsFolderControls sc;
    sc.SB_SETTINGS1 = ui.SB_SETTINGS1;
    sc.SB_SETTINGS2 = ui.SB_SETTINGS2;
    sc.settingpanel = ui.settingpanel;
    sc.LBL_settingspath = ui.LBL_settingspath;
    sc.LB_cartellaSettings = ui.LB_cartellaSettings;
    sc.SB_inviaSettings = ui.SB_inviaSettings;
    sc.SB_Flash = ui.SB_Flash;
    sections.settingsChooser = std::make_unique<SettingsFolderChooser>(
        Settings, sc, env_.programDir, LocaleStrings, prompts_, [Flash] { Flash->SB_FlashClick(); },
        [this] { ui.PageControl1->setCurrentWidget(ui.TabSheet3); });
    SettingsFolderChooser *SettingsChooser = sections.settingsChooser.get();

    // Section buttons: the clicked one stays down and prepares its page.
    onClick(ui.SB_Flash, prompts_, [Flash] { Flash->SB_FlashClick(); });
    onClick(ui.SB_configure, prompts_, [SettingsChooser] { SettingsChooser->SB_configureClick(); });
    // SB_Multiboot is wired with its section (WireMultiboot.cpp).

    onClick(ui.SB_SETTINGS1, prompts_, [SettingsChooser] { SettingsChooser->SB_SETTINGS1Click(); });
    onClick(ui.SB_SETTINGS2, prompts_, [SettingsChooser] { SettingsChooser->SB_SETTINGS2Click(); });
    onClick(ui.SB_SETTINGSDIR, prompts_,
            [SettingsChooser] { SettingsChooser->SB_SETTINGSDIRClick(); });
    onClick(ui.SB_ScegliSettings, prompts_,
            [SettingsChooser] { SettingsChooser->SB_ScegliSettingsClick(); });
    onClick(ui.CopiaSettingsCheckBox, prompts_, [Flash] { Flash->CopiaSettingsCheckBoxClick(); });

    // The recent list: dragged onto the drop panel, right click for its menu.
    ui.LB_recent->setDragEnabled(true);
    ui.LB_recent->setDragDropMode(QAbstractItemView::DragOnly);
    ui.LB_recent->viewport()->installEventFilter(this);
    onClick(ui.Cancella1, prompts_, [Flash] { Flash->Cancella1Click(); });
    onClick(ui.Aprilacartelladiorigine1, prompts_,
            [Flash] { Flash->Aprilacartelladiorigine1Click(); });
    ui.DragDropPanel1->OnDragOver = [Flash](QObject *, QObject *source, int, int) {
        return Flash->DragDropPanel1DragOver(source);
    };
    ui.DragDropPanel1->OnDragDrop = [this, Flash](QObject *, QObject *, int, int) {
        runOperation(prompts_, [Flash] { Flash->DragDropPanel1DragDrop(); });
    };
    for (TDragDropPanel *panel : {ui.DragDropPanel1, ui.DragDropPanel2})
        panel->OnHandlerError = [this](const QString &text) { prompts_.reportException(text); };
}

} // namespace bl
