/*
 * Drives the Flash page's handlers directly and checks what they leave in the widgets, the recent
 * images list and the scripted prompts. SetUp builds the controls on a plain widget and hands them
 * to a new FlashPage, so each test starts with the copy option ticked, the first settings button
 * pressed and an empty list. A test then changes a control or the list and calls the handler
 * itself. Entries go in through FirmRecenti(), which keeps the list box in step.
 */
#include "ScriptedPrompts.h"
#include "core/SettingsFolders.h"
#include "flash/FlashPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace bl;

namespace {

// The Flash page's controls on a bare widget, as the window lays them out.
class FlashPageTest : public ::testing::Test {
protected:
    // Parent of all the controls, which it deletes with itself. Being declared first it is
    // destroyed last, and flash, declared last, goes before the widgets it works on.
    QWidget page;
    FlashPageControls c;
    SettingsFolders folders;
    LocaleTable texts;
    bl::test::ScriptedPrompts prompts;
    RecentImageList recent;
    // How often the page asked the window to show it.
    int shown = 0;
    std::unique_ptr<FlashPage> flash;

    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            c.LBL_step[i] = new QLabel(&page);
            c.LBL_step[i]->move(30, 20 * i);
            c.IM_step[i] = new QLabel(&page);
        }
        c.LBL_step_0B = new QLabel(&page);
        c.LBL_step_2B = new QLabel(&page);
        c.LBL_step_7B = new QLabel(&page);
        c.LB_flash = new QLabel(&page);
        c.PBar_percento = new QProgressBar(&page);
        c.Lab_percento = new QLabel(&page);
        c.CopiaSettingsCheckBox = new QCheckBox(&page);
        c.CopiaSettingsCheckBox->setChecked(true);
        c.TimerLbox = new QCheckBox(&page);
        auto *b1 = new QToolButton(&page);
        auto *b2 = new QToolButton(&page);
        b1->setCheckable(true);
        b2->setCheckable(true);
        b1->setChecked(true);
        c.SB_SETTINGS1 = b1;
        c.SB_SETTINGS2 = b2;
        c.settingpanel = new QWidget(&page);
        c.LBL_settingspath = new QLabel(c.settingpanel);
        c.LB_recent = new QListWidget(&page);
        c.Popup_Recent = new QMenu(&page);
        // Each text reads as its own number, so a caption of "t24" proves that text 24 was chosen.
        for (int n = 0; n < 270; ++n)
            texts.setText(n, "t" + QString::number(n));
        recent.setListBox(c.LB_recent);
        folders.SettingsDir = "/prog/settings/";
        flash =
            std::make_unique<FlashPage>(c, folders, recent, texts, prompts, [this] { ++shown; });
        // isVisible() is true only while the parents are shown too, so the popup and blinking
        // tests rely on this. isHidden() looks at the widget's own state alone.
        page.show();
    }
    bool italicGrey(QLabel *l) {
        return l->font().italic() &&
               l->palette().color(QPalette::WindowText) == QColor(128, 128, 128);
    }
};

TEST_F(FlashPageTest, StepsOneAndSevenFollowModeAndCopyOption) {
    // program folder, ticked
    flash->SB_FlashClick();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(c.LBL_step[1]->text(), "t24");
    EXPECT_FALSE(italicGrey(c.LBL_step[1]));
    EXPECT_EQ(c.LBL_step[7]->text(), "t21");
    EXPECT_TRUE(c.LBL_step_7B->isHidden());
    EXPECT_TRUE(c.settingpanel->isHidden());
    // own folder, ticked
    folders.UseProgramSettingsDir = false;
    c.SB_SETTINGS2->setChecked(true);
    // The path appears nowhere but in this label, so the quoted caption of step 7 has to come from
    // here, and the label must be filled before the click.
    c.LBL_settingspath->setText("/home/user/...");
    flash->SB_FlashClick();
    EXPECT_EQ(c.LBL_step[1]->text(), "t25");
    EXPECT_TRUE(italicGrey(c.LBL_step[1]));
    EXPECT_EQ(c.LBL_step[7]->text(), "t23");
    EXPECT_EQ(c.LBL_step_7B->text(), "\"/home/user/...\"");
    EXPECT_FALSE(c.LBL_step_7B->isHidden());
    EXPECT_FALSE(c.settingpanel->isHidden());
    // The path follows 6 pixels after the caption, so step 7 needs its new width first: at x 30
    // and 100 wide, the path would start at 136.
    EXPECT_EQ(c.LBL_step_7B->x(), c.LBL_step[7]->x() + c.LBL_step[7]->width() + 6);
    // not ticked: greyed, mode buttons and timer option disabled
    c.CopiaSettingsCheckBox->setChecked(false);
    flash->CopiaSettingsCheckBoxClick();
    EXPECT_EQ(c.LBL_step[1]->text(), "t25");
    EXPECT_EQ(c.LBL_step[7]->text(), "t22");
    EXPECT_TRUE(italicGrey(c.LBL_step[7]));
    EXPECT_EQ(c.LBL_step_7B->text(), "");
    EXPECT_FALSE(c.SB_SETTINGS1->isEnabled());
    EXPECT_FALSE(c.SB_SETTINGS2->isEnabled());
    EXPECT_FALSE(c.TimerLbox->isEnabled());
    EXPECT_TRUE(c.settingpanel->isHidden());
    // ticked again: the current mode's captions come back
    c.CopiaSettingsCheckBox->setChecked(true);
    flash->CopiaSettingsCheckBoxClick();
    EXPECT_EQ(c.LBL_step[7]->text(), "t23");
    EXPECT_FALSE(italicGrey(c.LBL_step[7]));
    EXPECT_TRUE(c.SB_SETTINGS1->isEnabled());
    EXPECT_TRUE(c.TimerLbox->isEnabled());
}

TEST_F(FlashPageTest, SetPercentoClampsAboveOnly) {
    // QProgressBar ignores values beyond its range, 0 to 100 by default, so the bar reaches 100
    // only if 250 is cut before it is set.
    flash->SetPercento(250);
    EXPECT_EQ(c.Lab_percento->text(), "100 %");
    EXPECT_EQ(c.PBar_percento->value(), 100);
    flash->SetPercento(0);
    EXPECT_EQ(c.Lab_percento->text(), "0 %");
    EXPECT_EQ(c.PBar_percento->value(), 0);
    flash->SetPercento(42);
    EXPECT_EQ(c.Lab_percento->text(), "42 %");
}

TEST_F(FlashPageTest, RecentListAddRemoveAndEnable) {
    for (int i = 1; i <= 6; ++i)
        recent.FirmRecenti(QString("/img/%1.img").arg(i), true);
    // The newest entry comes first and the sixth pushes the oldest out, leaving 6, 5, 4, 3, 2. The
    // path in capitals then matches 3.img at index 3, whose place and spelling stay.
    EXPECT_EQ(recent.RecentImages.size(), 5);
    EXPECT_EQ(recent.RecentImages.first(), "/img/6.img");
    EXPECT_FALSE(recent.RecentImages.contains("/img/1.img"));
    recent.FirmRecenti("/IMG/3.IMG", true);
    EXPECT_EQ(recent.RecentImages[3], "/img/3.img") << "a known path keeps its place";
    EXPECT_EQ(c.LB_recent->item(0)->text(), "6.img");
    // two images of the same name: removing removes the upper one
    recent.FirmRecenti("/other/5.img", true);
    EXPECT_EQ(recent.RecentImages.first(), "/other/5.img");
    c.LB_recent->setCurrentRow(2); // /img/5.img
    flash->Cancella1Click();
    EXPECT_EQ(recent.RecentImages.first(), "/img/6.img") << "the upper 5.img went";
    EXPECT_TRUE(recent.RecentImages.contains("/img/5.img"));
    EXPECT_EQ(c.LB_recent->count(), recent.RecentImages.size());
    // Removal goes by file name, and each pass takes out one entry until the list is empty and its
    // box disabled.
    while (!recent.RecentImages.isEmpty())
        recent.FirmRecenti(QFileInfo(recent.RecentImages.first()).fileName(), false);
    EXPECT_FALSE(c.LB_recent->isEnabled());
    recent.FirmRecenti("/x.img", true);
    EXPECT_TRUE(c.LB_recent->isEnabled());
}

TEST_F(FlashPageTest, PopupOnlyWithASelectedEntry) {
    flash->LB_recentMouseDown(Qt::RightButton, {10, 10});
    EXPECT_FALSE(c.Popup_Recent->isVisible()) << "empty list";
    recent.FirmRecenti("/a.img", true);
    c.LB_recent->clearSelection();
    flash->LB_recentMouseDown(Qt::RightButton, {10, 10});
    EXPECT_FALSE(c.Popup_Recent->isVisible()) << "nothing selected";
    c.LB_recent->setCurrentRow(0);
    flash->LB_recentMouseDown(Qt::LeftButton, {10, 10});
    EXPECT_FALSE(c.Popup_Recent->isVisible());
    // The handler has to return with the menu still open; one that waited for the menu to close
    // would hang the test here.
    flash->LB_recentMouseDown(Qt::RightButton, {10, 10});
    EXPECT_TRUE(c.Popup_Recent->isVisible());
    c.Popup_Recent->hide();
}

TEST_F(FlashPageTest, DraggingARecentEntryStartsTheSameRunAsADrop) {
    QStringList runs;
    // Takes the place of the real run and only records the path it is given.
    flash->DragDropPanel1FileDropped = [&](QObject *, int x, int y, const QString &f) {
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        runs << f;
    };
    EXPECT_TRUE(flash->DragDropPanel1DragOver(c.LB_recent));
    EXPECT_FALSE(flash->DragDropPanel1DragOver(&page));
    recent.FirmRecenti("/a/first.img", true);
    recent.FirmRecenti("/b/second.img", true);
    flash->DragDropPanel1DragDrop();
    EXPECT_TRUE(runs.isEmpty()) << "nothing selected";
    // Row 1 is the older entry, since second.img was added later and sits in row 0. The run gets
    // the full path, though the list shows only the name.
    c.LB_recent->setCurrentRow(1);
    flash->DragDropPanel1DragDrop();
    EXPECT_EQ(runs, QStringList{"/a/first.img"});
}

TEST_F(FlashPageTest, OpenSourceFolderHandsTheFolderToTheDesktop) {
    // The space, semicolon and $() have to reach the desktop call unchanged, as one unquoted
    // string with the closing slash kept.
    recent.FirmRecenti("/some dir/with; odd $(names)/image.img", true);
    c.LB_recent->setCurrentRow(0);
    flash->Aprilacartelladiorigine1Click();
    EXPECT_EQ(prompts.shellOpened, QStringList{"/some dir/with; odd $(names)/"});
}

TEST_F(FlashPageTest, ClockAndBlinking) {
    flash->Timer1Timer();
    flash->Timer1Timer();
    EXPECT_EQ(flash->ElapsedSeconds, 2);
    // Read first, so the check holds whether the line starts out shown or hidden.
    const bool before = c.LB_flash->isVisible();
    flash->flashtimerTimer();
    EXPECT_NE(c.LB_flash->isVisible(), before);
    flash->flashtimer.start();
    // Hidden with the timer running, the state in which stopping alone would leave the line
    // invisible.
    c.LB_flash->hide();
    flash->stopBlinking();
    EXPECT_FALSE(flash->flashtimer.isActive());
    EXPECT_TRUE(c.LB_flash->isVisible()) << "stops with the line shown";
}

} // namespace
