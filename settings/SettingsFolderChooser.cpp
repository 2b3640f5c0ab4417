/*
 * Keeps the shared folder state in step with the buttons and labels that show it. The two mode
 * handlers decide whether SettingsDir names the program's folder or the user's own one. The dialog
 * handler fills OwnSettingsDir after checking the chosen folder, and falls back to the program's
 * folder when the dialog is cancelled or the check fails. An empty OwnSettingsDir stands for "no
 * own folder", and the handlers branch on it.
 */
#include "settings/SettingsFolderChooser.h"
#include "core/SectionBase.h"
#include "core/TextHelpers.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

namespace bl {

SettingsFolderChooser::SettingsFolderChooser(SettingsFolders &folders,
                                             SettingsFolderControls controls, QString programDir,
                                             const LocaleTable &texts, UserPrompts &prompts,
                                             std::function<void()> SB_FlashClick,
                                             std::function<void()> showConfigurePage)
    : SB_FlashClick(std::move(SB_FlashClick)), showConfigurePage(std::move(showConfigurePage)),
      f_(folders), c_(controls), programDir_(std::move(programDir)), texts_(texts),
      prompts_(prompts) {
    requireHook(this->SB_FlashClick, "SB_FlashClick");
    requireHook(this->showConfigurePage, "showConfigurePage");
}

void SettingsFolderChooser::SB_SETTINGS1Click() {
    c_.settingpanel->hide();
    f_.UseProgramSettingsDir = true;
    f_.SettingsDir = SettingsFolders::programSettingsDir(programDir_);
    SB_FlashClick();
}

void SettingsFolderChooser::SB_SETTINGS2Click() {
    // The dialog may leave OwnSettingsDir empty and has then already switched to program-folder
    // mode, so the test is repeated below.
    if (f_.OwnSettingsDir.isEmpty())
        SB_SETTINGSDIRClick();
    if (!f_.OwnSettingsDir.isEmpty()) {
        // SettingsDir carries a trailing separator, OwnSettingsDir is stored without one.
        f_.SettingsDir = f_.OwnSettingsDir + QDir::separator();
        f_.UseProgramSettingsDir = false;
        c_.settingpanel->show();
    }
    SB_FlashClick();
}

void SettingsFolderChooser::toProgramFolderMode() {
    f_.OwnSettingsDir.clear();
    // setChecked emits toggled but not clicked, so the click handler is called directly
    // afterwards.
    c_.SB_SETTINGS1->setChecked(true);
    SB_SETTINGS1Click();
}

bool SettingsFolderChooser::holdsSettings(const QString &folder) {
    // AllEntries takes in folders as well as files, so a subfolder named "bouquets" is enough for
    // a match.
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString &name : entries)
        if (name.contains(QLatin1String("bouquet")) || name.contains(QLatin1String("service")))
            return true;
    return false;
}

void SettingsFolderChooser::SB_SETTINGSDIRClick() {
    const QString file = prompts_.openFile(
        texts_.GetStr(118), f_.LastSettingsDir,
        QStringLiteral("Dreambox Bouquets & Settings (*.xml *.tv *.radio *.epl)"));
    if (file.isEmpty()) {
        toProgramFolderMode();
    } else {
        const QString folder = QFileInfo(file).absolutePath();
        f_.LastSettingsDir =
            folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
        // LastSettingsDir ends in a separator here, so dropping one character gives the bare
        // folder: "/home/u/set/" becomes "/home/u/set".
        f_.OwnSettingsDir = f_.LastSettingsDir.chopped(1);
        if (holdsSettings(f_.LastSettingsDir)) {
            if (!QFileInfo::exists(f_.LastSettingsDir + QStringLiteral("satellites.xml")))
                prompts_.message(MsgKind::Warning, texts_.GetStr(102));
            c_.LBL_settingspath->setText(SettingsFolders::shortForm(f_.OwnSettingsDir));
            c_.LBL_settingspath->setToolTip(f_.OwnSettingsDir);
            // In program-folder mode the active folder stays as it is; the new own folder takes
            // effect when SB_SETTINGS2Click runs.
            if (!f_.UseProgramSettingsDir)
                f_.SettingsDir = f_.OwnSettingsDir + QDir::separator();
        } else {
            prompts_.beep(BeepKind::Error);
            prompts_.message(MsgKind::Error, texts_.GetStr(100) + CR + texts_.GetStr(101));
            toProgramFolderMode();
        }
    }
    if (c_.SB_Flash->isChecked())
        SB_FlashClick();
}

void SettingsFolderChooser::SB_ScegliSettingsClick() {
    // The choice comes first so that the Configure page shows the folder just picked, or disables
    // sending after a cancelled dialog has cleared it.
    SB_SETTINGSDIRClick();
    SB_configureClick();
}

void SettingsFolderChooser::SB_configureClick() {
    showConfigurePage();
    if (!f_.OwnSettingsDir.isEmpty()) {
        c_.LB_cartellaSettings->setText(SettingsFolders::shortForm(f_.OwnSettingsDir));
        c_.LB_cartellaSettings->setToolTip(f_.OwnSettingsDir);
        c_.SB_inviaSettings->setEnabled(true);
    } else {
        c_.SB_inviaSettings->setEnabled(false);
    }
}

} // namespace bl
