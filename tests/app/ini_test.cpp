#include "app_fixture.h"
#include "core/SecretStore.h"
#include "core/SettingsFolders.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

using namespace bl;

namespace {

// Two languages are present, so the stored position has a meaning: 0 is english and 1 is italiano.
class Ini : public bl::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeLanguage("english", "english");
        writeLanguage("italiano", "italiano");
    }
    // Creates the folder, because a remembered folder that does not exist is dropped at start-up
    // and could not be compared afterwards.
    QString folder(const QString &name) {
        const QString path = root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return QDir::toNativeSeparators(path);
    }
    // A file of this version with the given lines 5 to 16 and the recent paths.
    void writeSettings(const QString &lang, const QString &login, const QString &pw,
                       const QString &ip, const QStringList &dirs, const QString &mode,
                       const QString &timers, const QStringList &recent) {
        QStringList lines{lang, login, pw, ip};
        lines += dirs;
        lines << mode << timers << QString::number(recent.size());
        lines += recent;
        lines << ""
              << "## EOF";
        writeIni(iniWith(lines));
    }
};

// Sets each line to something other than its default where that is possible, so a line that is
// skipped or read into the wrong place shows up.
TEST_F(Ini, FullRoundTripOfEveryLine) {
    const QString own = folder("own settings");
    const QString img = folder("images") + "/";
    const QString bak = folder("backups") + "/";
    const QString set = folder("set") + "/";
    const QString plg = folder("plugins") + "/";
    writeSettings("1", "admin", "old clear", "10.1.2.3", {own, img, bak, set, plg}, "2", "0",
                  {"/a/one.img", "/b/two.img", "/c/three.img"});
    ASSERT_TRUE(start());
    TForm1 &f = form();
    EXPECT_EQ(f.ui.LinguaComboBox->currentIndex(), 1);
    EXPECT_EQ(f.ui.Login->text(), "admin");
    EXPECT_EQ(f.ui.Password->text(), "old clear") << "a clear-text line of an older file";
    EXPECT_EQ(f.ui.IP->text(), "10.1.2.3");
    EXPECT_EQ(f.Settings.OwnSettingsDir, own);
    EXPECT_EQ(f.Ini.LastImageDir, img);
    EXPECT_EQ(f.Ini.LastBackupDir, bak);
    EXPECT_EQ(f.Settings.LastSettingsDir, set);
    EXPECT_EQ(f.Ini.LastPluginDir, plg);
    EXPECT_TRUE(f.ui.SB_SETTINGS2->isChecked());
    EXPECT_FALSE(f.ui.SB_SETTINGS1->isChecked());
    EXPECT_FALSE(f.Settings.UseProgramSettingsDir);
    // The own folder is stored without a slash at its end, and the folder in use gets one added;
    // the other four folders carry theirs in the file.
    EXPECT_EQ(f.Settings.SettingsDir, own + "/");
    EXPECT_FALSE(f.ui.settingpanel->isHidden());
    // The label shows the first 12 characters of the path, three dots and the last folder name;
    // the tooltip holds the full path.
    EXPECT_EQ(f.ui.LBL_settingspath->text(), own.left(12) + "..." + "/own settings");
    EXPECT_EQ(f.ui.LBL_settingspath->toolTip(), own);
    EXPECT_FALSE(f.ui.TimerLbox->isChecked());
    // The file lists the recent images oldest first and the window newest first, so reading turns
    // the order round and writing turns it back.
    EXPECT_EQ(f.Recent.RecentImages, (QStringList{"/c/three.img", "/b/two.img", "/a/one.img"}));
    ASSERT_EQ(f.ui.LB_recent->count(), 3);
    EXPECT_EQ(f.ui.LB_recent->item(0)->text(), "three.img");
    EXPECT_TRUE(f.ui.LB_recent->isEnabled());

    closeWindow();
    const QStringList lines = readIni();
    // 4 header lines, 4 for language, login, password and address, 5 folders, 3 for mode, timers
    // and count, 3 recent paths, and the empty line with the end mark make 21.
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"# THIS FILE IS GENERATED AUTOMATICALLY",
                                            "# PLEASE DON'T EDIT IT!!!", "", "v3.0", "1"}));
    EXPECT_EQ(lines[5], "admin");
    // The password is the one line that changes between reading and writing: it came in as clear
    // text and goes out protected.
    EXPECT_TRUE(SecretStore::isProtected(lines[6])) << lines[6].toStdString();
    EXPECT_FALSE(lines[6].contains("old clear"));
    EXPECT_EQ(lines.mid(7),
              (QStringList{"10.1.2.3", own, img, bak, set, plg, "2", "0", "3", "/a/one.img",
                           "/b/two.img", "/c/three.img", "", "## EOF"}));

    // and the next run reads the protected password back
    program.reset();
    ASSERT_TRUE(start());
    EXPECT_EQ(form().ui.Password->text(), "old clear");
}

// Nothing may be trimmed or quoted on the way: blanks at both ends, an empty password and shell
// characters come back unchanged. The file starts with another password, so the value found later
// must come from the closing of the window.
TEST_F(Ini, PasswordsComeBackExactlyAsTyped) {
    for (const QString &pw : {QString("  blanks around  "), QString(""), QString("a;b$(c)'\"")}) {
        writeSettings("0", "root", "x", "1.2.3.4", {"", "", "", "", ""}, "1", "1", {});
        ASSERT_TRUE(start());
        form().ui.Password->setText(pw);
        closeWindow();
        // start() builds the new Program before its assignment destroys the old one, so without
        // this reset two windows would exist at the same time.
        program.reset();
        ASSERT_TRUE(start());
        EXPECT_EQ(form().ui.Password->text(), pw);
        program.reset();
    }
}

// A password protected with another key file cannot be opened with this program's key. The field
// is then left empty: it shows neither the protected text nor the default password.
TEST_F(Ini, ForeignProtectedPasswordGivesEmpty) {
    QTemporaryDir other;
    SecretStore theirs(other.filePath("k"));
    writeSettings("0", "root", theirs.protect("theirs"), "1.2.3.4", {"", "", "", "", ""}, "1", "1",
                  {});
    ASSERT_TRUE(start());
    EXPECT_EQ(form().ui.Password->text(), "");
}

// A stored login or password that the box's login cannot take (a clear-text line of an older
// file, or a protected one) stays out of its field, and the user is told which one and why.
TEST_F(Ini, StoredLoginOrPasswordWithAControlCharacterStaysOut) {
    struct Case {
        QString login, password; // the stored values
        bool protect;            // line 7 in the protected form
        QString refused;         // the setting refused; empty: none
    };
    // Built from parts because a plain literal with a zero character inside would end there when
    // converted to a QString.
    const QString nul = QStringLiteral("pw") + QChar(0) + QStringLiteral("touch /tmp/pwned_nul");
    const Case cases[] = {
        {"root", "pw\rtouch /tmp/pwned_cr", false, "Password"},
        {"root", nul, false, "Password"},
        {"root", "pw\x1b[Atouch", false, "Password"},
        {"root", "pw\ntouch /tmp/pwned_lf", true, "Password"},
        {"root", "pw\rtouch /tmp/pwned_cr", true, "Password"},
        {"ad\rmin", "good pw", false, "Login"},
        {"ad\tmin", "good pw", false, "Login"},
        {"admin", "a;b $(c) `d` 'e' \"f\" &|", false, ""},
    };
    for (const Case &c : cases) {
        // Uses the key file the program itself will use, so the program can open the protected
        // value. The refusal then has to come from looking at the opened password, not from a
        // failure to open it.
        SecretStore ours(env().secretKeyFile);
        writeSettings("0", c.login, c.protect ? ours.protect(c.password) : c.password, "10.9.8.7",
                      {"", "", "", "", ""}, "1", "1", {});
        prompts.messages.clear();
        ASSERT_TRUE(start());
        TForm1 &f = form();
        EXPECT_EQ(f.ui.IP->text(), "10.9.8.7") << "the rest of the file is read";
        if (c.refused.isEmpty()) {
            EXPECT_EQ(f.ui.Login->text(), c.login);
            EXPECT_EQ(f.ui.Password->text(), c.password);
            EXPECT_TRUE(prompts.messages.empty()) << prompts.lastText().toStdString();
        } else {
            // The refused field keeps its default while the other one still takes its stored
            // value. With login "ad\rmin" and password "good pw", Login shows "root" and Password
            // shows "good pw".
            EXPECT_EQ(f.ui.Login->text(), c.refused == "Login" ? "root" : c.login);
            EXPECT_EQ(f.ui.Password->text(), c.refused == "Password" ? "quillfen" : c.password);
            ASSERT_EQ(prompts.messages.size(), 1u) << c.refused.toStdString();
            const QString text = prompts.messages[0].text;
            EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
            EXPECT_TRUE(text.startsWith("The " + c.refused + " stored")) << text.toStdString();
            const QString value = c.refused == "Login" ? c.login : c.password;
            // Looking for "touch" as well catches a message that quotes the value in part or with
            // its control character replaced.
            EXPECT_FALSE(text.contains(value) || text.contains("touch")) << "never the value";
        }
        program.reset();
    }
}

// The fields take no control character, pasted or inserted; every other character stays.
TEST_F(Ini, LoginAndPasswordFieldsRefuseControlCharacters) {
    writeSettings("0", "root", "pw", "1.2.3.4", {"", "", "", "", ""}, "1", "1", {});
    ASSERT_TRUE(start());
    for (QLineEdit *field : {form().ui.Login, form().ui.Password}) {
        field->setText("pw");
        // Puts the cursor at the end with nothing selected, so that pasted text is added and does
        // not replace what is there.
        field->end(false);
        for (const QString &bad :
             {QString("\rtouch /tmp/pwned_cr"), QString("\ntouch /tmp/pwned_lf"),
              QString("x") + QChar(0) + "y", QString("\x03"), QString("\x7f"), QString("\t")}) {
            // The whole text is refused, not just its control character: after "x", a zero
            // character and "y" the field still holds "pw" alone. Pasting and insert() are tried
            // separately.
            QGuiApplication::clipboard()->setText(bad);
            field->paste();
            EXPECT_EQ(field->text(), "pw") << field->objectName().toStdString();
            field->insert(bad);
            EXPECT_EQ(field->text(), "pw") << field->objectName().toStdString();
        }
        QGuiApplication::clipboard()->setText(" a;$(b)`c`'d'\"e\"&|");
        field->paste();
        EXPECT_EQ(field->text(), "pw a;$(b)`c`'d'\"e\"&|");
    }
}

// Each path read goes to the front and the list holds five, so /p1 and /p2, the oldest, drop out.
TEST_F(Ini, SevenRecentPathsKeepTheLastFiveNewestFirst) {
    writeSettings("0", "root", "pw", "ip", {"", "", "", "", ""}, "1", "1",
                  {"/p1", "/p2", "/p3", "/p4", "/p5", "/p6", "/p7"});
    ASSERT_TRUE(start());
    EXPECT_EQ(form().Recent.RecentImages, (QStringList{"/p7", "/p6", "/p5", "/p4", "/p3"}));
    EXPECT_EQ(form().ui.LB_recent->count(), 5);
}

// Paths are compared without regard to case, so "/X/A.IMG" counts as "/x/a.img". The entry keeps
// its first spelling and its place and does not move to the front.
TEST_F(Ini, DuplicatePathShownOnceAtItsFirstPlace) {
    writeSettings("0", "root", "pw", "ip", {"", "", "", "", ""}, "1", "1",
                  {"/x/a.img", "/x/b.img", "/X/A.IMG"});
    ASSERT_TRUE(start());
    EXPECT_EQ(form().Recent.RecentImages, (QStringList{"/x/b.img", "/x/a.img"}));
}

// The file asks for mode 2, the own folder, but that folder is gone. Start-up then forgets the
// folder and changes the mode as well, so the settings folder in use does not end up empty.
TEST_F(Ini, OwnFolderModeWithDeletedFolderFallsBackToProgramFolder) {
    writeSettings("0", "root", "pw", "ip", {root.filePath("gone"), "", "", "", ""}, "2", "1", {});
    ASSERT_TRUE(start());
    EXPECT_TRUE(form().Settings.UseProgramSettingsDir);
    EXPECT_TRUE(form().Settings.OwnSettingsDir.isEmpty());
    EXPECT_TRUE(form().ui.SB_SETTINGS1->isChecked());
    EXPECT_TRUE(form().ui.settingpanel->isHidden());
    EXPECT_EQ(form().Settings.SettingsDir, programDir + "/settings/");
}

// An own folder chosen on the Configure page leaves the Flash page in the program-folder mode;
// the next start keeps both, and the folder can be sent at once.
TEST_F(Ini, ProgramFolderModeKeepsTheOwnFolderForSending) {
    const QString own = folder("own");
    writeSettings("0", "root", "pw", "ip", {own, "", "", "", ""}, "1", "1", {});
    ASSERT_TRUE(start());
    EXPECT_EQ(form().Settings.OwnSettingsDir, own);
    EXPECT_TRUE(form().Settings.UseProgramSettingsDir);
    EXPECT_TRUE(form().ui.SB_SETTINGS1->isChecked());
    EXPECT_EQ(form().Settings.SettingsDir, programDir + "/settings/");
    EXPECT_TRUE(form().ui.SB_inviaSettings->isEnabled());
    EXPECT_EQ(form().ui.LB_cartellaSettings->text(), SettingsFolders::shortForm(own));
    closeWindow();
    // Index 8 is the own folder and index 13 the mode: the folder is written although mode 1 does
    // not use it.
    EXPECT_EQ(readIni().value(8), own);
    EXPECT_EQ(readIni().value(13), "1");
}

// Any number other than 0 leaves the box checked, as the 7 shows.
TEST_F(Ini, TimerLineOnlyZeroUnchecks) {
    struct Case {
        const char *line;
        bool checked;
    } cases[] = {{"0", false}, {"1", true}, {"7", true}};
    for (const auto &c : cases) {
        writeSettings("0", "root", "pw", "ip", {"", "", "", "", ""}, "1", c.line, {});
        ASSERT_TRUE(start());
        EXPECT_EQ(form().ui.TimerLbox->isChecked(), c.checked) << c.line;
        program.reset();
    }
}

TEST_F(Ini, DefaultsWithoutAValidFile) {
    // The version is compared with its case, so "V3.0" is not "v3.0". The file counts as not valid
    // and none of its values reach the fields, though IniVersion still keeps the text that was
    // read.
    writeIni({"#", "#", "", "V3.0", "1", "someone", "secret", "9.9.9.9"});
    // Without a valid file start-up shows a first dialog, so the action that answers it has to be
    // queued before start(). The cast relies on that dialog being the TStartForm.
    prompts.modalActions.push_back([](QDialog *d) {
        static_cast<TStartForm *>(d)->SpeedButton1Click();
        return true;
    });
    ASSERT_TRUE(start());
    EXPECT_EQ(form().Ini.IniVersion, "V3.0");
    EXPECT_EQ(form().ui.Login->text(), "root");
    EXPECT_EQ(form().ui.Password->text(), "quillfen");
    EXPECT_EQ(form().ui.IP->text(), "192.168.0.24");
    EXPECT_EQ(form().ui.Password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form().ui.TimerLbox->isChecked());
}

// Both files end too early or go wrong midway; what was read before that point counts, and no
// exception is reported.
TEST_F(Ini, BrokenOrShortFileKeepsDefaultsAndAddsNoEmptyEntry) {
    // the recent count promises three paths but the file ends after one
    writeIni(iniWith({"0", "me", "pw", "ip", "", "", "", "", "", "1", "1", "3", "/only.img"}));
    ASSERT_TRUE(start());
    EXPECT_EQ(form().Recent.RecentImages, QStringList{"/only.img"});
    program.reset();
    // The mode line holds "x" and the timer line after it 0. The box stays checked because reading
    // stopped at the "x", while the login from an earlier line is kept.
    writeIni(iniWith({"0", "me", "pw", "ip", "", "", "", "", "", "x", "0", "0"}));
    ASSERT_TRUE(start());
    EXPECT_EQ(form().ui.Login->text(), "me");
    EXPECT_TRUE(form().ui.TimerLbox->isChecked()) << "lines after a broken number are not read";
    EXPECT_TRUE(prompts.exceptions.isEmpty());
}

// A failed write must not trap the user in the program: close() is still accepted, and the failure
// is reported once with the name of the file.
TEST_F(Ini, UnwritableFileIsReportedAndTheWindowStillCloses) {
    writeSettings("0", "root", "pw", "ip", {"", "", "", "", ""}, "1", "1", {});
    ASSERT_TRUE(start());
    // a folder in the file's place cannot be replaced by a file, also not by root
    ASSERT_TRUE(QFile::remove(iniPath()));
    ASSERT_TRUE(QDir().mkdir(iniPath()));
    // Shown first, so that the check for a hidden window below says something about the closing.
    form().show();
    EXPECT_TRUE(form().close());
    EXPECT_FALSE(form().isVisible());
    ASSERT_EQ(prompts.exceptions.size(), 1);
    EXPECT_TRUE(prompts.exceptions[0].contains("brimmerlode.ini"))
        << prompts.exceptions[0].toStdString();
}

// The file en.us.locale.txt appears in the list as "en", cut at its first dot.
TEST_F(Ini, LanguageNamesUpToTheFirstDot) {
    writeLanguage("en.us", "en");
    writeSettings("0", "root", "pw", "ip", {"", "", "", "", ""}, "1", "1", {});
    // the first entry is "en", whose file en.locale.txt does not exist: start-up ends, with
    // the list filled
    start();
    QStringList names;
    for (int i = 0; i < form().ui.LinguaComboBox->count(); ++i)
        names << form().ui.LinguaComboBox->itemText(i);
    EXPECT_EQ(names, (QStringList{"en", "english", "italiano"}));
}

// The settings file keeps the language as a position in the list: the list is sorted by name,
// whatever order the folder gives its files in.
TEST_F(Ini, LanguagesAreListedByNameSoTheStoredPositionKeepsItsLanguage) {
    // created out of order, so that the folder's own order is not the sorted one
    for (const char *name : {"tr", "zh", "de", "nl", "fr", "pt", "es", "da"})
        writeLanguage(name, name);
    // sorted: da de english es fr italiano nl pt tr zh
    writeSettings("5", "root", "pw", "ip", {"", "", "", "", ""}, "1", "1", {});
    ASSERT_TRUE(start());
    QStringList names;
    for (int i = 0; i < form().ui.LinguaComboBox->count(); ++i)
        names << form().ui.LinguaComboBox->itemText(i);
    EXPECT_EQ(names,
              (QStringList{"da", "de", "english", "es", "fr", "italiano", "nl", "pt", "tr", "zh"}));
    // The list alone would not show which language was loaded, so a text from the file is compared
    // as well: text 0 is the help folder name, and the button label shows text 4.
    EXPECT_EQ(form().HelpLanguage, "italiano");
    EXPECT_EQ(form().ui.LBL_butt1->text(), "italiano 4");
}

} // namespace

namespace {

// Covers a key file that cannot be used. Two rules are checked: a password stored earlier is not
// overwritten, and a new one does not reach the file in clear text.
class IniKeyStore : public bl::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeLanguage("english", "english");
    }
    // A settings file of this version whose line 7 is `passwordLine`.
    void writeWithPassword(const QString &passwordLine) {
        writeIni(iniWith({"0", "root", passwordLine, "10.0.0.1", "", "", "", "", "", "1", "1", "0",
                          "", "## EOF"}));
    }
};

TEST_F(IniKeyStore, UnusableKeyStoreKeepsTheStoredPasswordAndSaysSo) {
    // A run with a usable key store writes the password protected.
    writeWithPassword("old");
    ASSERT_TRUE(start());
    form().ui.Password->setText("s3cret pass");
    closeWindow();
    const QStringList first = readIni();
    ASSERT_GT(first.size(), 7);
    ASSERT_TRUE(SecretStore::isProtected(first[6]));
    program.reset();

    // The key file can no longer be read: a folder stands in its place.
    const QString key = root.filePath("config/secret.key");
    // The file has to go first, since a folder cannot be created under a name that is taken. A
    // folder in its place stops the reading also for root, whom file permissions would not hold
    // back.
    ASSERT_TRUE(QFile::remove(key));
    ASSERT_TRUE(QDir().mkpath(key));
    struct Case {
        const char *what;
        QString password; // what the user has in the field when the window closes
    };
    for (const Case &c : {Case{"password field as loaded (empty)", QString()},
                          Case{"password typed anew", QStringLiteral("typed again")}}) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        ASSERT_TRUE(start());
        // In the first round this sets the field to empty, the state it has after a start that
        // could not open the stored password.
        form().ui.Password->setText(c.password);
        form().ui.IP->setText("10.9.8.7");
        closeWindow();
        const QStringList lines = readIni();
        ASSERT_GT(lines.size(), 7);
        // The protected line is written back character for character, so the password can still be
        // opened once the key file is usable again.
        EXPECT_EQ(lines[6], first[6]) << "line 7 as it was";
        EXPECT_EQ(lines[7], "10.9.8.7") << "the other settings are written";
        // An empty field means the user typed nothing new, so nothing is lost and no message
        // appears. A password typed anew is lost, and the user has to learn that the earlier one
        // stays in the file.
        if (c.password.isEmpty()) {
            EXPECT_TRUE(prompts.exceptions.isEmpty()) << "nothing new to store";
        } else {
            ASSERT_EQ(prompts.exceptions.size(), 1) << lines.join("|").toStdString();
            EXPECT_TRUE(prompts.exceptions[0].contains("password cannot be stored"))
                << prompts.exceptions[0].toStdString();
            EXPECT_TRUE(prompts.exceptions[0].contains("keeps the password stored before"));
        }
        program.reset();
    }
}

TEST_F(IniKeyStore, UnusableKeyStoreWithoutAStoredPasswordWritesNoClearText) {
    const QString key = root.filePath("config/secret.key");
    // Done before the first start, so in this test no usable key file ever exists; mkpath also
    // creates the config folder above it.
    ASSERT_TRUE(QDir().mkpath(key));
    writeWithPassword("");
    ASSERT_TRUE(start());
    form().ui.Password->setText("s3cret pass");
    closeWindow();
    const QStringList lines = readIni();
    ASSERT_GT(lines.size(), 7);
    EXPECT_FALSE(lines.join("\n").contains("s3cret")) << "never stored in the clear";
    ASSERT_EQ(prompts.exceptions.size(), 1);
    // With no earlier password to keep, the message has to say that the file holds none, unlike
    // the one in the test before.
    EXPECT_TRUE(prompts.exceptions[0].contains("holds no password"))
        << prompts.exceptions[0].toStdString();
}

} // namespace
