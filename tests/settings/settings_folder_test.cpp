/*
 * Checks how the user's choice of a settings folder changes the shared folder state and the
 * controls that show it. The fixture builds bare buttons, labels and a panel, and a chooser that
 * works on them together with one folders object and scripted prompts. Tests queue a file answer,
 * call a click handler directly and then read the folders, the controls and the recorded messages.
 * Two counters stand in for the Flash page redraw and for the showing of the Configure page. A
 * file answer must be queued before the click that opens the dialog, since no answer means that
 * the user cancelled.
 */
#include "ScriptedPrompts.h"
#include "settings/SettingsFolderChooser.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace bl;

namespace {

// The page is declared first and so destroyed last: the chooser goes before the controls it works
// on, which are children of the page and are deleted with it.
class SettingsFolderTest : public ::testing::Test {
protected:
    QWidget page;
    QTemporaryDir root;
    SettingsFolders folders;
    SettingsFolderControls c;
    LocaleTable texts;
    bl::test::ScriptedPrompts prompts;
    std::unique_ptr<SettingsFolderChooser> chooser;
    int flashClicks = 0, configureShown = 0;

    void SetUp() override {
        auto button = [this] {
            auto *b = new QToolButton(&page);
            b->setCheckable(true);
            return b;
        };
        c.SB_SETTINGS1 = button();
        c.SB_SETTINGS2 = button();
        // Starts with the program's own folder selected, the state that a refused or cancelled
        // choice has to return to.
        c.SB_SETTINGS1->setChecked(true);
        c.SB_Flash = button();
        c.SB_inviaSettings = button();
        c.settingpanel = new QWidget(&page);
        c.settingpanel->hide();
        c.LBL_settingspath = new QLabel(c.settingpanel);
        c.LB_cartellaSettings = new QLabel(&page);
        // Text n becomes "t" and its number, so an expected "t102" means that message 102 was
        // shown, whatever the language.
        for (int n = 0; n < 270; ++n)
            texts.setText(n, "t" + QString::number(n));
        folders.SettingsDir = SettingsFolders::programSettingsDir("/prog");
        chooser = std::make_unique<SettingsFolderChooser>(
            folders, c, "/prog", texts, prompts, [this] { ++flashClicks; },
            [this] { ++configureShown; });
        page.show();
    }
    // A folder with the given files (names ending in "/" are subfolders); returns a file in it.
    QString folderWith(const QString &name, const QStringList &entries) {
        const QString dir = root.filePath(name);
        QDir().mkpath(dir);
        for (const QString &e : entries) {
            if (e.endsWith('/')) {
                QDir().mkpath(dir + "/" + e);
            } else {
                QFile f(dir + "/" + e);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            }
        }
        // The file picked.xml is not created unless it is listed: the chooser is judged on the
        // folder that the answer lies in.
        return dir + "/picked.xml";
    }
};

TEST_F(SettingsFolderTest, FolderCheckTable) {
    // A satellites file alone is not enough; bouquet or services entries decide. The spelling
    // counts: "Bouquets.tv" is refused while "bouquets" passes in the full case. A subfolder named
    // services counts like a file. A missing satellites.xml gives just the warning t102, and the
    // folder is still taken.
    struct Case {
        const char *name;
        QStringList entries;
        bool accepted;
        bool satellitesWarning;
    } cases[] = {
        {"only sats and epl", {"satellites.xml", "a.epl"}, false, false},
        {"favourites no sats", {"userbouquet.favourites.tv"}, true, true},
        {"capital Bouquets", {"Bouquets.tv"}, false, false},
        {"services subfolder", {"services/", "satellites.xml"}, true, false},
        {"full", {"bouquets", "services", "satellites.xml"}, true, false},
    };
    for (const auto &cs : cases) {
        prompts.clear();
        // A remembered folder would be taken without opening the dialog, and this case's folder
        // would never be checked.
        folders.OwnSettingsDir.clear();
        const QString file = folderWith(cs.name, cs.entries);
        prompts.fileAnswers.push_back(file);
        chooser->SB_SETTINGS2Click();
        if (cs.accepted) {
            EXPECT_EQ(folders.OwnSettingsDir, root.filePath(cs.name)) << cs.name;
            EXPECT_FALSE(folders.UseProgramSettingsDir) << cs.name;
            // The folder in use ends with a slash, while the remembered own folder is kept without
            // one.
            EXPECT_EQ(folders.SettingsDir, root.filePath(cs.name) + "/") << cs.name;
            EXPECT_FALSE(c.settingpanel->isHidden()) << cs.name;
            EXPECT_EQ(c.LBL_settingspath->toolTip(), folders.OwnSettingsDir);
            EXPECT_EQ(prompts.texts(), cs.satellitesWarning ? QStringList{"t102"} : QStringList{})
                << cs.name;
        } else {
            EXPECT_EQ(prompts.texts(), QStringList{"t100\rt101"}) << cs.name;
            ASSERT_EQ(prompts.beeps.size(), 1u);
            EXPECT_TRUE(folders.OwnSettingsDir.isEmpty());
            EXPECT_TRUE(folders.UseProgramSettingsDir);
            EXPECT_TRUE(c.SB_SETTINGS1->isChecked());
            EXPECT_EQ(folders.SettingsDir, "/prog/settings/");
        }
        // The last visited folder is updated for a refused choice as well.
        EXPECT_EQ(folders.LastSettingsDir, root.filePath(cs.name) + "/") << cs.name;
        // back to the program's folder for the next case
        c.SB_SETTINGS1->setChecked(true);
        chooser->SB_SETTINGS1Click();
    }
}

TEST_F(SettingsFolderTest, RememberedFolderIsTakenAtOnceWithoutTheDialog) {
    prompts.fileAnswers.push_back(folderWith("mine", {"bouquets", "satellites.xml"}));
    chooser->SB_SETTINGS2Click();
    ASSERT_FALSE(folders.UseProgramSettingsDir);
    chooser->SB_SETTINGS1Click();
    // Going back to the program's folder changes the mode but keeps the own folder, which is what
    // the later click relies on.
    EXPECT_TRUE(folders.UseProgramSettingsDir);
    EXPECT_EQ(folders.OwnSettingsDir, root.filePath("mine")) << "kept for later";
    QDir(root.filePath("mine")).removeRecursively(); // not checked again
    chooser->SB_SETTINGS2Click();
    EXPECT_FALSE(folders.UseProgramSettingsDir);
    EXPECT_EQ(folders.SettingsDir, root.filePath("mine") + "/");
    // The single queued answer was used by the first click, so the second one had to work from the
    // remembered folder.
    EXPECT_TRUE(prompts.fileAnswers.empty());
}

TEST_F(SettingsFolderTest, CancellingFallsBackToTheProgramFolder) {
    chooser->SB_SETTINGS2Click(); // empty answer = cancelled
    EXPECT_TRUE(folders.UseProgramSettingsDir);
    EXPECT_TRUE(c.SB_SETTINGS1->isChecked());
    EXPECT_TRUE(c.settingpanel->isHidden());
    // The Flash page must be redrawn at least once after the fallback; the exact number is left
    // open.
    EXPECT_GE(flashClicks, 1);
}

TEST_F(SettingsFolderTest, ConfigurePageChoiceNeverChangesTheMode) {
    prompts.fileAnswers.push_back(folderWith("from configure", {"services"}));
    chooser->SB_ScegliSettingsClick();
    EXPECT_TRUE(folders.UseProgramSettingsDir);
    EXPECT_EQ(folders.SettingsDir, "/prog/settings/");
    EXPECT_EQ(configureShown, 1);
    EXPECT_TRUE(c.SB_inviaSettings->isEnabled());
    EXPECT_EQ(c.LB_cartellaSettings->text(),
              SettingsFolders::shortForm(root.filePath("from configure")));
    // cancelling there forgets the folder and disables sending
    chooser->SB_ScegliSettingsClick();
    EXPECT_TRUE(folders.OwnSettingsDir.isEmpty());
    EXPECT_FALSE(c.SB_inviaSettings->isEnabled());
    EXPECT_EQ(c.LB_cartellaSettings->text(),
              SettingsFolders::shortForm(root.filePath("from configure")))
        << "keeps what it showed";
}

TEST_F(SettingsFolderTest, FlashPageRedrawnOnlyWhenItIsCurrent) {
    prompts.fileAnswers.push_back(folderWith("x", {"services"}));
    // Clears redraws from the setup, so the counts below belong to the two clicks.
    flashClicks = 0;
    chooser->SB_SETTINGSDIRClick();
    EXPECT_EQ(flashClicks, 0);
    c.SB_Flash->setChecked(true);
    prompts.fileAnswers.push_back(folderWith("x", {"services"}));
    chooser->SB_SETTINGSDIRClick();
    EXPECT_EQ(flashClicks, 1);
}

// The first 12 characters, three dots, then the part from the last slash on: "/home/someon" +
// "..." + "/Box settings". Without a slash there is no last part, so "short" becomes "short..."
// and an empty path gives the dots alone.
TEST(SettingsFoldersShortForm, Table) {
    EXPECT_EQ(SettingsFolders::shortForm("/home/someone/Documents/Box settings"),
              "/home/someon.../Box settings");
    EXPECT_EQ(SettingsFolders::shortForm("short"), "short...");
    EXPECT_EQ(SettingsFolders::shortForm(""), "...");
}

} // namespace
