#pragma once
// The choice of the local settings folder: the mode buttons on the Flash page, the folder dialog
// with its check, and the Configure page's display of the chosen folder.
#include "core/LocaleTable.h"
#include "core/SettingsFolders.h"
#include "core/UserPrompts.h"

#include <functional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace bl {

struct SettingsFolderControls {
    QAbstractButton *SB_SETTINGS1 = nullptr;
    QAbstractButton *SB_SETTINGS2 = nullptr;
    QWidget *settingpanel = nullptr;
    QLabel *LBL_settingspath = nullptr;
    QLabel *LB_cartellaSettings = nullptr;
    QAbstractButton *SB_inviaSettings = nullptr;
    QAbstractButton *SB_Flash = nullptr;
};

class SettingsFolderChooser {
public:
    // SB_FlashClick: the Flash page's step-list set-up; showConfigurePage: shows the Configure
    // page of the window.
    SettingsFolderChooser(SettingsFolders &folders, SettingsFolderControls controls,
                          QString programDir, const LocaleTable &texts, UserPrompts &prompts,
                          std::function<void()> SB_FlashClick,
                          std::function<void()> showConfigurePage);

    void SB_SETTINGS1Click();
    void SB_SETTINGS2Click();
    void SB_SETTINGSDIRClick();
    void SB_ScegliSettingsClick();
    void SB_configureClick();

    // Whether a folder looks like a copy of the box's settings: some entry's name holds
    // "bouquet" or "service" (case-sensitive).
    static bool holdsSettings(const QString &folder);

    const std::function<void()> SB_FlashClick;
    const std::function<void()> showConfigurePage;

private:
    void toProgramFolderMode();
    SettingsFolders &f_;
    SettingsFolderControls c_;
    QString programDir_;
    const LocaleTable &texts_;
    UserPrompts &prompts_;
};

} // namespace bl
