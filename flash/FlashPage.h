#pragma once
// The Flash page's own handlers: the step list's set-up from the settings options, the
// percentage, the blinking status line, the flash clock and the recent-image list with its
// drag onto the drop panel and its pop-up menu.
#include "core/LocaleTable.h"
#include "core/UserPrompts.h"
#include "flash/RecentImages.h"

#include <QTimer>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QProgressBar;
class QWidget;

namespace bl {

struct SettingsFolders;

// The Flash page controls these handlers drive; the window fills it from its layout.
struct FlashPageControls {
    QLabel *LBL_step[8] = {};
    QLabel *IM_step[8] = {};
    QLabel *LBL_step_0B = nullptr;
    QLabel *LBL_step_2B = nullptr;
    QLabel *LBL_step_7B = nullptr;
    QLabel *LB_flash = nullptr;
    QProgressBar *PBar_percento = nullptr;
    QLabel *Lab_percento = nullptr;
    QCheckBox *CopiaSettingsCheckBox = nullptr;
    QCheckBox *TimerLbox = nullptr;
    QAbstractButton *SB_SETTINGS1 = nullptr;
    QAbstractButton *SB_SETTINGS2 = nullptr;
    QWidget *settingpanel = nullptr;
    QLabel *LBL_settingspath = nullptr;
    QListWidget *LB_recent = nullptr;
    QMenu *Popup_Recent = nullptr;
    QAction *Cancella1 = nullptr;
    QAction *Aprilacartelladiorigine1 = nullptr;
};

class FlashPage {
public:
    // showPage: shows the Flash page of the window.
    FlashPage(FlashPageControls controls, const SettingsFolders &settings, RecentImageList &recent,
              const LocaleTable &texts, UserPrompts &prompts, std::function<void()> showPage);

    // Shows the Flash page (the window gives showPage) and sets steps 1 and 7 up from the options.
    void SB_FlashClick();
    void CopiaSettingsCheckBoxClick() { SB_FlashClick(); }
    void SetPercento(int percent);
    void Timer1Timer() { ++ElapsedSeconds; }
    void flashtimerTimer();
    // Stops the blinking with the status line visible.
    void stopBlinking();

    bool DragDropPanel1DragOver(QObject *source) const;
    void DragDropPanel1DragDrop();
    // A right click on the recent list pops the menu up at the click's screen point.
    void LB_recentMouseDown(Qt::MouseButton button, const QPoint &globalPos);
    void Cancella1Click();
    void Aprilacartelladiorigine1Click();
    // Puts the side labels of steps 2 and 7 beside their labels.
    void placeSideLabels();
    // The page's controls (the flash run drives the step list through them).
    const FlashPageControls &controls() const { return c_; }

    int ElapsedSeconds = 0;
    QTimer Timer1;     // the flash clock, 1 s
    QTimer flashtimer; // blinking of the status line, 500 ms

    const std::function<void()> showPage;
    // The check and flash of a file, as a drop on the panel starts it. The Flash run is built on
    // this page, so the window sets this hook once the run exists.
    std::function<void(QObject *sender, int x, int y, const QString &file)>
        DragDropPanel1FileDropped;

private:
    FlashPageControls c_;
    const SettingsFolders &settings_;
    RecentImageList &recent_;
    const LocaleTable &texts_;
    UserPrompts &prompts_;
};

} // namespace bl
