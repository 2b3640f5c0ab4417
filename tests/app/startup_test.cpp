#include "app_fixture.h"
#include "tests/support/CaseNames.h"

#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace bl;
using bl::test::AppFixture;

namespace {

// Fixture with one language, so index 0 is the only valid language line unless a test adds
// another.
class Startup : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeLanguage("english", "english");
    }
    // A settings file of this version, so no first-run dialog shows.
    void writeValidIni() {
        writeIni(iniWith(
            {"0", "root", "pw", "10.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
    }
};

TEST_F(Startup, CaptionAboutPageAndLeftoverTempFolderRemoved) {
    writeValidIni();
    // What a copy that crashed left (its lock file no longer held), next to the folder of a
    // copy that still runs (it holds its lock file).
    const QString user = QDir(tempPath).filePath(QStringLiteral("bltmp-%1").arg(::geteuid()));
    // A copy's traces are a folder and a file of the same name with .lock next to it. mkpath makes
    // the parent of each entry, so "/dead/zw" creates the folder dead with a file in it.
    for (const char *name : {"/dead/zw", "/dead.lock", "/live/pr", "/live.lock"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(user + name).path()));
        QFile f(user + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Each QFile above is closed at the end of its pass, so dead.lock is free. A flock lock
    // belongs to one opening of the file, so this descriptor blocks the program's own attempt even
    // within the same process. It has to stay open until the checks are done.
    const int held = ::open(QFile::encodeName(user + "/live.lock").constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(start());
    EXPECT_EQ(form().windowTitle(), "Brimmerlode - v3.0");
    EXPECT_EQ(form().ui.ST_version->text(), "v3.0");
    EXPECT_TRUE(form().ui.SB_TAB4->isChecked());
    EXPECT_FALSE(form().ui.SB_Flash->isChecked());
    EXPECT_EQ(form().ui.PageControl1->currentWidget(), form().ui.TabSheet4);
    EXPECT_FALSE(QFileInfo::exists(user + "/dead"));
    EXPECT_FALSE(QFileInfo::exists(user + "/dead.lock"));
    EXPECT_TRUE(QFileInfo::exists(user + "/live/pr")) << "a running copy's folder stays";
    // The program's own folder is a direct child of the per-user folder. At start-up only its lock
    // file exists, which already marks the name as taken.
    EXPECT_EQ(QFileInfo(form().Temp.path()).path(), user);
    EXPECT_FALSE(QFileInfo::exists(form().Temp.path())) << "absent until a session opens";
    EXPECT_TRUE(QFileInfo::exists(form().Temp.path() + ".lock"));
    EXPECT_EQ(form().ui.HelpLabel->text(), "english 3");
    EXPECT_EQ(form().HelpLanguage, "english");
    EXPECT_TRUE(prompts.messages.empty()) << prompts.lastText().toStdString();
    EXPECT_EQ(program->StartForm->isVisible(), false);
    ::close(held);
}

// Two copies of the program on one machine: each keeps its own temporary folder through the
// other's start-up and sessions.
TEST_F(Startup, TwoCopiesKeepTheirOwnTemporaryFolders) {
    writeValidIni();
    ASSERT_TRUE(start());
    TempFolder &first = form().Temp;
    // TEMP_DIR(true) creates the folder for a session and TEMP_DIR(false) removes it again; both
    // report success as a bool.
    ASSERT_TRUE(first.TEMP_DIR(true)); // a session of the first copy is open
    const QString payload = first.WriteNewFile("pr", "first's");

    // A local object, so the fixture's program stays alive as the first copy. Both get the same
    // environment and so share the per-user folder, under different names.
    Program second(env());
    ASSERT_TRUE(second.start());
    TempFolder &other = second.Form1->Temp;
    EXPECT_NE(other.path(), first.path());
    EXPECT_EQ(QFileInfo(other.path()).path(), QFileInfo(first.path()).path());
    ASSERT_TRUE(other.TEMP_DIR(true));
    other.WriteNewFile("pr", "second's");
    EXPECT_TRUE(other.TEMP_DIR(false));
    QFile f(payload);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the second copy removed the first one's folder";
    EXPECT_EQ(f.readAll(), "first's");

    // Now the roles change: the first copy ends its session while the second one's is open, and
    // the second folder has to remain.
    ASSERT_TRUE(other.TEMP_DIR(true));
    EXPECT_TRUE(first.TEMP_DIR(false));
    EXPECT_TRUE(QFileInfo(other.path()).isDir());
    EXPECT_TRUE(prompts.messages.empty()) << prompts.lastText().toStdString();
}

TEST_F(Startup, MissingLanguageFolderEndsWithoutWritingTheIni) {
    QDir(programDir + "/Locale").removeRecursively();
    // No first-run dialog may show either: the program is ending.
    EXPECT_FALSE(start());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Locale text file not found!! Unable to run!");
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
    // There is no settings file, which would normally bring up the first-run dialog.
    EXPECT_EQ(prompts.dialogsShown, 0);
    // The program is destroyed before the check, so a file written during its teardown would be
    // noticed too.
    program.reset();
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(Startup, NoSystemTemporaryFolderEndsAtOnce) {
    writeValidIni();
    // Built by hand because this run needs an altered environment: the lambda takes a copy and
    // empties its temporary path.
    program = std::make_unique<Program>([&] {
        auto e = env();
        e.systemTempPath.clear();
        return e;
    }());
    EXPECT_FALSE(program->start());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Unable to find system temporary directory!!");
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Plain);
    program.reset();
    const QStringList lines = readIni();
    // The password is still in clear text; a save would have replaced it with the protected form.
    EXPECT_EQ(lines.value(6), "pw") << "the settings file must stay untouched";
}

TEST_F(Startup, LanguageIndexBeyondTheListEndsTheProgram) {
    // Index 3 with a single language installed: nothing can be selected, so the combo box stays at
    // -1 and start-up ends as if the language file were missing.
    writeIni(
        iniWith({"3", "root", "pw", "10.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
    EXPECT_FALSE(start());
    EXPECT_EQ(prompts.lastText(), "Locale text file not found!! Unable to run!");
    EXPECT_EQ(form().ui.LinguaComboBox->currentIndex(), -1);
}

// First run: no settings file, or a version line other than exactly "v3.0".
class FirstRun : public AppFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(FirstRun, ChoosingTheSecondLanguageLoadsItAndStoresItAtClose) {
    writeLanguage("english", "english");
    writeLanguage("italiano", "italiano");
    const QString version = QString::fromLatin1(GetParam());
    if (version != "none")
        writeIni({"#", "#", "", version, "0", "root", "pw"});

    int secondIndex = -1;
    prompts.modalActions.push_back([&](QDialog *dialog) {
        auto *start = qobject_cast<TStartForm *>(dialog);
        EXPECT_NE(start, nullptr);
        if (!start)
            return false;
        start->show(); // runs FormShow as the modal loop would
        EXPECT_EQ(start->StaticText1->text(), "Brimmerlode - v3.0");
        EXPECT_EQ(start->StaticText1->textFormat(), Qt::PlainText);
        EXPECT_EQ(start->LinguaComboBox->count(), 2);
        EXPECT_EQ(start->LinguaComboBox->currentIndex(), 0);
        secondIndex = 1;
        start->LinguaComboBox->setCurrentIndex(1);
        start->LinguaComboBoxChange();
        start->SpeedButton1Click();
        return true;
    });
    ASSERT_TRUE(start());
    EXPECT_EQ(prompts.dialogsShown, 1);
    const QString second = form().ui.LinguaComboBox->itemText(secondIndex);
    EXPECT_EQ(form().ui.LinguaComboBox->currentIndex(), 1);
    EXPECT_EQ(form().HelpLanguage, second);
    EXPECT_EQ(form().ui.LBL_butt1->text(), second + " 4");
    EXPECT_EQ(form().ui.HelpLabel->text(), second + " 3");
    closeWindow();
    EXPECT_EQ(readIni().value(4), "1");
    EXPECT_EQ(readIni().value(3), "v3.0");
}

INSTANTIATE_TEST_SUITE_P(VersionLines, FirstRun,
                         ::testing::Values("none", "V3.0", "v3.0 ", "v2.9", ""),
                         ::bl::test::namedBy([](const char *line) {
                             return std::string("version ") + line;
                         }));

// Escape after picking another language: the dialog closes without loading it, and the list,
// the captions and the settings file all keep the language that was loaded.
TEST_F(Startup, EscapeOnTheFirstRunDialogKeepsTheLoadedLanguageEverywhere) {
    writeLanguage("italiano", "italiano");
    bool accepted = true;
    prompts.modalActions.push_back([&](QDialog *dialog) {
        auto *start = qobject_cast<TStartForm *>(dialog);
        EXPECT_NE(start, nullptr);
        if (!start)
            return false;
        start->show();
        start->LinguaComboBox->setFocus();
        QTest::keyClick(start->LinguaComboBox, Qt::Key_Down);
        EXPECT_EQ(start->LinguaComboBox->currentText(), "italiano");
        EXPECT_EQ(form().ui.LinguaComboBox->currentText(), "italiano");
        QTest::keyClick(start, Qt::Key_Escape);
        accepted = start->result() == QDialog::Accepted;
        return accepted;
    });
    ASSERT_TRUE(start());
    EXPECT_FALSE(accepted);
    EXPECT_EQ(form().HelpLanguage, "english");
    EXPECT_EQ(form().ui.LBL_butt1->text(), "english 4");
    EXPECT_EQ(form().ui.LinguaComboBox->currentText(), "english");
    closeWindow();
    EXPECT_EQ(readIni().value(4), "0");
    EXPECT_EQ(form().ui.LinguaComboBox->itemText(readIni().value(4).toInt()), form().HelpLanguage);
}

TEST_F(Startup, StartFormSelectionAloneLoadsNothing) {
    writeLanguage("italiano", "italiano");
    prompts.modalActions.push_back([&](QDialog *dialog) {
        auto *start = static_cast<TStartForm *>(dialog);
        start->show();
        const QString before = form().ui.LBL_butt1->text();
        start->LinguaComboBox->setCurrentIndex(1);
        start->LinguaComboBoxChange();
        // The choice reaches the main form's combo box at once, but the texts stay as they were
        // until the button is pressed.
        EXPECT_EQ(form().ui.LinguaComboBox->currentIndex(), 1);
        EXPECT_EQ(form().ui.LBL_butt1->text(), before) << "nothing is loaded before OK";
        start->SpeedButton1Click();
        return true;
    });
    ASSERT_TRUE(start());
}

} // namespace
