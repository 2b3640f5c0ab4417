// Sending and receiving settings from the Configure page of the whole program, against the
// simulated box: both timer options, the own folder sent whatever the Flash page's mode, the old
// "My Last Settings" kept after a refused login or a dropped connection, errors with their text.
#include "flash/KeptSettings.h"
#include "settings/SettingsSendReceive.h"
#include "tests/app/app_fixture.h"
#include "tests/box/SimBox.h"
#include "tests/support/NeedsRoot.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <set>

using namespace bl;
using bl::test::SimBox;

namespace {

using Files = std::map<std::string, std::string>;
// The box's directory for the bouquets, services and timers. satellites.xml lies apart from it, in
// /var/etc, so the tests handle that file separately.
const std::string kEnigma = "/var/tuxbox/config/enigma";

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

// Runs the whole program against a simulated box. SetUp leaves the Configure page open with the
// box's address and login filled in, so a test only prepares folders, queues dialog answers and
// clicks. Results are read from three sides: the messages shown, the files on the box or in the
// local folder, and the web requests the box received.
class SettingsPage : public bl::test::AppFixture {
protected:
    void SetUp() override {
        // The skip comes before the base SetUp, so where the box cannot run no program is prepared
        // either.
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        AppFixture::SetUp();
        writeLanguage("english", "E");
        writeIni(
            iniWith({"0", "root", "pw", "ip", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        // The language and the ini file have to be on disk by now, since the program is started
        // with them.
        ASSERT_TRUE(start());
        box = SimBox::start();
        // The box's address is known only once it runs, so it is typed into the form here rather
        // than written to the ini file.
        form().ui.IP->setText(qs(box->ip()));
        form().ui.Login->setText(qs(box->user()));
        form().ui.Password->setText(qs(box->password()));
        form().ui.SB_configure->click();
    }

    // Adds the files to the folder, creating it if needed; files that are already there under
    // other names stay. It returns the path so that a call can serve as an initialiser, and since
    // it returns a value it can use only EXPECT checks, not ASSERT.
    QString writeFolder(const QString &path, const Files &files) {
        EXPECT_TRUE(QDir().mkpath(path));
        for (const auto &[name, bytes] : files) {
            QFile f(path + "/" + qs(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes.data(), qint64(bytes.size()));
        }
        return path;
    }
    // Hidden files are included, so leftovers of a broken transfer would show in a comparison.
    // Sub-folders are not read, and a folder that does not exist gives an empty map.
    static Files readFolder(const QString &path) {
        Files out;
        for (const QString &name : QDir(path).entryList(QDir::Files | QDir::Hidden)) {
            QFile f(path + "/" + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out[name.toStdString()] = f.readAll().toStdString();
        }
        return out;
    }
    // Reduces a folder to its file names, for comparisons where the contents do not matter.
    static std::set<std::string> names(const Files &files) {
        std::set<std::string> out;
        for (const auto &[name, bytes] : files)
            out.insert(name);
        return out;
    }
    QString lastSettings() const { return programDir + "/My Last Settings"; }
    // The requested paths in the order the box recorded them; the tests compare them as a
    // sequence.
    std::vector<std::string> webPaths() const {
        std::vector<std::string> out;
        for (const auto &r : box->webRequests())
            out.push_back(r.path);
        return out;
    }
    // Chooses the own folder from the Configure page, as the user does.
    void chooseOwnFolder(const QString &folder) {
        // The dialog is answered with a file, not a folder, and the program takes the folder that
        // holds it. The folders used here therefore contain a bouquets file.
        prompts.fileAnswers.push_back(folder + "/bouquets");
        form().ui.SB_ScegliSettings->click();
        ASSERT_TRUE(form().ui.SB_inviaSettings->isEnabled());
    }
    // What the program shows when a transfer has ended, whatever its outcome.
    void expectTransferClosed() {
        EXPECT_FALSE(form().WAITform->isVisible());
        // isVisible would be false for any child of a hidden window. isVisibleTo tells whether the
        // progress bar itself was hidden, and so whether it would reappear the next time the
        // window is shown.
        EXPECT_FALSE(form().WAITform->GA->isVisibleTo(form().WAITform.get()));
        EXPECT_FALSE(form().WAITform->GALabel->isVisibleTo(form().WAITform.get()));
        EXPECT_TRUE(form().isEnabled());
        EXPECT_TRUE(prompts.exceptions.isEmpty()) << prompts.exceptions.join("|").toStdString();
    }
    std::string allTexts() const {
        QStringList texts;
        for (const auto &m : prompts.messages)
            texts << m.text;
        return texts.join(" | ").toStdString();
    }
    // Comparing the whole list checks two things at once: the kind of message, and that no further
    // message came.
    std::vector<MsgKind> kinds() const {
        std::vector<MsgKind> out;
        for (const auto &m : prompts.messages)
            out.push_back(m.kind);
        return out;
    }

    std::unique_ptr<SimBox> box;
};

TEST_F(SettingsPage, SendIsOffUntilAnOwnFolderIsChosen) {
    EXPECT_FALSE(form().ui.SB_inviaSettings->isEnabled());
    // A disabled button ignores click(), so neither a message nor a web request may follow.
    form().ui.SB_inviaSettings->click();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(box->webRequests().empty());
    ASSERT_NE(form().sections.settingsPage.get(), nullptr);
}

TEST_F(SettingsPage, SendReplacesTheBoxSettingsWithTheOwnFolder) {
    struct Case {
        bool timers;
        std::vector<std::string> requests;
    };
    // The timer list is reloaded only when timers were sent, so the ticked case has one request
    // more than the other.
    const Case cases[] = {
        {true,
         {"/cgi-bin/reloadSettings", "/cgi-bin/reloadUserBouquets", "/cgi-bin/reloadTimerList"}},
        {false, {"/cgi-bin/reloadSettings", "/cgi-bin/reloadUserBouquets"}},
    };
    const QString own =
        writeFolder(root.filePath("own settings"), {{"satellites.xml", "<own satellites/>"},
                                                    {"bouquets", "own bouquets"},
                                                    {"services", "own services"},
                                                    {"userbouquet.own.tv", "own tv"},
                                                    {"timer.epl", "own timers"}});
    chooseOwnFolder(own);
    ASSERT_TRUE(form().Settings.UseProgramSettingsDir) << "the Flash page keeps its mode";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timers ? "timers ticked" : "timers unticked");
        // Put back for each case. Otherwise the second round would find "own timers" left by the
        // first and could not tell whether unticked timers had been spared.
        box->writeFile(kEnigma + "/timer.epl", "box timers");
        box->clearWebRequests();
        prompts.messages.clear();
        prompts.beeps.clear();
        form().ui.CB_Tlist1->setChecked(c.timers);

        form().ui.SB_inviaSettings->click();

        ASSERT_EQ(prompts.messages.size(), 1u) << allTexts();
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Information);
        EXPECT_EQ(prompts.messages[0].text, "E 122");
        EXPECT_EQ(prompts.beeps, std::vector<BeepKind>{BeepKind::Default});
        EXPECT_EQ(box->readFile(kEnigma + "/bouquets"), "own bouquets");
        EXPECT_EQ(box->readFile(kEnigma + "/userbouquet.own.tv"), "own tv");
        // This file was on the box but is not in the own folder. The send replaces the bouquets
        // rather than mixing the two sets.
        EXPECT_FALSE(box->exists(kEnigma + "/userbouquet.favourites.tv"));
        EXPECT_EQ(box->readFile("/var/etc/satellites.xml"), "<own satellites/>");
        // With the box unticked, the timer.epl of the own folder is held back and the one on the
        // box survives the replacement.
        EXPECT_EQ(box->readFile(kEnigma + "/timer.epl"), c.timers ? "own timers" : "box timers");
        EXPECT_EQ(webPaths(), c.requests);
        expectTransferClosed();
    }
    EXPECT_FALSE(QDir(programDir + "/settings").exists()) << "the program's folder is not used";
}

TEST_F(SettingsPage, SendWithAKeptFlashCopyAsksWhatItIsForFirst) {
    const QString own = writeFolder(
        root.filePath("own"),
        {{"satellites.xml", "<own/>"}, {"bouquets", "own bouquets"}, {"services", "own services"}});
    chooseOwnFolder(own);
    // The program's settings folder holds a copy a flash kept and never copied back.
    const QString programSettings = programDir + "/settings";
    // The folder alone is not enough: the pending mark set next is what makes the program ask
    // before it sends.
    writeFolder(programSettings, {{"bouquets", "kept bouquets"}});
    ASSERT_TRUE(kept::setRestorePending(programSettings, true));
    // Read before the first click, to show that Cancel leaves the box's file exactly as it was.
    const std::string before = box->readFile(kEnigma + "/bouquets");

    // Cancel: nothing is sent, the copy stays marked.
    prompts.messages.clear();
    prompts.answers = {MsgResult::Cancel};
    form().ui.SB_inviaSettings->click();
    ASSERT_EQ(prompts.messages.size(), 1u) << allTexts();
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Question);
    // The question names the date of the kept copy, so the user can tell which settings it is
    // about.
    EXPECT_TRUE(prompts.messages[0].text.contains(kept::shownDate(kept::keptDate(programSettings))))
        << allTexts();
    EXPECT_EQ(box->readFile(kEnigma + "/bouquets"), before);
    EXPECT_TRUE(kept::restorePending(programSettings));
    expectTransferClosed();

    // No: the sent settings count; the kept copy goes into a sub-folder, whole.
    prompts.messages.clear();
    prompts.answers = {MsgResult::No};
    form().ui.SB_inviaSettings->click();
    // Two messages this time: the question again, since Cancel left the mark in place, and then
    // the report of success.
    ASSERT_EQ(prompts.messages.size(), 2u) << allTexts();
    EXPECT_EQ(prompts.messages[1].text, "E 122");
    EXPECT_EQ(box->readFile(kEnigma + "/bouquets"), "own bouquets");
    EXPECT_FALSE(kept::restorePending(programSettings));
    // The sub-folder's name is not fixed here; the test requires exactly one and reads the kept
    // bouquets through whatever name it has.
    const QStringList subs = QDir(programSettings).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(readFolder(programSettings + "/" + subs[0]).at("bouquets"), "kept bouquets");
    expectTransferClosed();
}

TEST_F(SettingsPage, SendErrorShowsItsTextAndNoSuccess) {
    const QString own = writeFolder(root.filePath("own"), {{"bouquets", "b"}, {"services", "s"}});
    chooseOwnFolder(own);
    prompts.messages.clear(); // the folder check's warning: no satellites.xml
    // With the target directory gone, the box is reachable and accepts the login, but the settings
    // have no place to go.
    box->removeFile(kEnigma);
    form().ui.SB_inviaSettings->click();
    EXPECT_EQ(kinds(), std::vector<MsgKind>{MsgKind::Error});
    // The message has to carry the path concerned, not just say that the transfer failed.
    EXPECT_TRUE(allTexts().find(kEnigma) != std::string::npos) << allTexts();
    EXPECT_EQ(prompts.beeps, std::vector<BeepKind>{BeepKind::Error});
    // The reload requests follow a complete send only; after an error the box must not be told to
    // read its settings again.
    EXPECT_TRUE(box->webRequests().empty());
    expectTransferClosed();
}

TEST_F(SettingsPage, ReceiveReplacesMyLastSettings) {
    struct Case {
        bool timers;
    };
    // A snapshot of the box's files, taken before any receive, as the reference for what should
    // arrive.
    const Files onBox = [this] {
        Files f;
        for (const std::string &n : box->listDir(kEnigma))
            f[n] = box->readFile(kEnigma + "/" + n);
        return f;
    }();
    for (const Case &c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.timers ? "timers ticked" : "timers unticked");
        // Filled again for each round with a file the box does not have and an old timer.epl. Both
        // must vanish, except that with timers ticked a timer.epl comes from the box.
        writeFolder(lastSettings(), {{"copy of my list.tv", "mine"}, {"timer.epl", "old"}});
        prompts.messages.clear();
        form().ui.CB_Tlist2->setChecked(c.timers);

        form().ui.SB_riceviSettings->click();

        ASSERT_EQ(prompts.messages.size(), 1u) << allTexts();
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Information);
        EXPECT_EQ(prompts.messages[0].text, "E 259");
        const Files got = readFolder(lastSettings());
        // The exact set of names: satellites.xml from /var/etc and the rest from the enigma
        // directory. Since the whole set is compared, a leftover "copy of my list.tv" fails the
        // test just as a missing file does.
        std::set<std::string> expected = {"satellites.xml",
                                          "bouquets",
                                          "config",
                                          "playlist.epl",
                                          "registry",
                                          "services",
                                          "timeOffsetMap",
                                          "userbouquet.favourites.radio",
                                          "userbouquet.favourites.tv",
                                          "userbouquets.tv.epl"};
        if (c.timers)
            expected.insert("timer.epl");
        EXPECT_EQ(names(got), expected);
        if (c.timers) {
            // The name alone could belong to the old file, so the content is compared with the
            // box's as well.
            EXPECT_EQ(got.at("timer.epl"), onBox.at("timer.epl"));
        }
        expectTransferClosed();
    }
}

TEST_F(SettingsPage, ReceiveThatFailsKeepsTheOldCopy) {
    struct Case {
        const char *what;
        // Takes the box as an argument, so the table can be written without capturing the fixture;
        // each round applies it to the running box.
        std::function<void(SimBox &)> fault;
        MsgKind shown;
    };
    const Case cases[] = {
        {"refused login", [](SimBox &b) { b.refuseLogin(true); }, MsgKind::Error},
        {"dropped connection", [](SimBox &b) { b.dropFtpAfterCommands(12); }, MsgKind::Error},
    };
    const Files old = {{"bouquets", "old bouquets"}, {"services", "old services"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The successful receive at the end of the previous round filled this folder, so it is
        // emptied before the old copy is written.
        QDir(lastSettings()).removeRecursively();
        writeFolder(lastSettings(), old);
        prompts.messages.clear();
        c.fault(*box);

        form().ui.SB_riceviSettings->click();

        EXPECT_EQ(kinds(), std::vector<MsgKind>{c.shown}) << allTexts();
        EXPECT_EQ(allTexts().find("E 259"), std::string::npos);
        // The whole folder is compared: the old files keep their content, and nothing half
        // received lies beside them.
        EXPECT_EQ(readFolder(lastSettings()), old);
        expectTransferClosed();

        // The next receive works normally.
        box->clearFaults();
        // The same box serves every round, so the fault is lifted here both for this receive and
        // for the next case.
        prompts.messages.clear();
        form().ui.SB_riceviSettings->click();
        ASSERT_EQ(prompts.messages.size(), 1u) << allTexts();
        EXPECT_EQ(prompts.messages[0].text, "E 259");
        EXPECT_EQ(readFolder(lastSettings()).at("bouquets"), box->readFile(kEnigma + "/bouquets"));
    }
}

// The own folder chosen on the Configure page (the Flash page stays in the program-folder mode)
// is still the one to send after a restart.
TEST_F(SettingsPage, OwnFolderChosenHereIsSentAfterARestart) {
    const QString own = writeFolder(
        root.filePath("own"),
        {{"satellites.xml", "<own/>"}, {"bouquets", "own bouquets"}, {"services", "own services"}});
    chooseOwnFolder(own);
    // The window is closed before the program object is destroyed, so the choice is kept the way
    // it is when a user leaves the program. The new start then has only the saved files to go by.
    closeWindow();
    program.reset();
    ASSERT_TRUE(start());
    EXPECT_EQ(form().ui.IP->text(), qs(box->ip()));
    form().ui.Password->setText(qs(box->password())); // the file keeps it protected
    form().ui.SB_configure->click();
    // No folder is chosen after the restart, so the button can be enabled only through the
    // remembered one.
    ASSERT_TRUE(form().ui.SB_inviaSettings->isEnabled());
    EXPECT_EQ(form().ui.LB_cartellaSettings->text(), SettingsFolders::shortForm(own));
    // The remembered own folder must not switch the Flash page over to it; the two choices are
    // kept apart.
    EXPECT_TRUE(form().Settings.UseProgramSettingsDir);
    prompts.clear();
    form().ui.SB_inviaSettings->click();
    EXPECT_EQ(prompts.lastText(), "E 122") << allTexts();
    EXPECT_EQ(box->readFile(kEnigma + "/bouquets"), "own bouquets");
}

// Cancelling the folder dialog changes nothing: the folder and the mode stay as they were.
// A password the reload requests cannot carry stops the send before anything logs in.
TEST_F(SettingsPage, PasswordTheWebLoginCannotCarryStopsTheSendBeforeTheSession) {
    // The slash in the password is the character under test. A second box is started with it,
    // because the password is an option of the box's start and the fixture's box already runs with
    // another.
    SimBox::Options options;
    options.password = "pa/ss";
    std::unique_ptr<SimBox> slashBox = SimBox::start(options);
    // Points the form at the second box; the checks below must read slashBox, not the fixture's
    // box.
    form().ui.IP->setText(qs(slashBox->ip()));
    form().ui.Password->setText("pa/ss");
    const QString own =
        writeFolder(root.filePath("own"), {{"bouquets", "own bouquets"}, {"services", "s"}});
    chooseOwnFolder(own);
    prompts.clear();
    // By the time click() returns the wait window is closed in any case, so looking at it then
    // proves nothing. The timer looks every 5 ms while events are processed during the click and
    // remembers whether the window was ever seen.
    bool dialogShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { dialogShown = dialogShown || form().WAITform->isVisible(); });
    watch.start(5);
    form().ui.SB_inviaSettings->click();
    watch.stop();
    ASSERT_EQ(prompts.messages.size(), 1u) << allTexts();
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
    EXPECT_TRUE(prompts.messages[0].text.contains("Nothing was sent to the box")) << allTexts();
    EXPECT_EQ(prompts.beeps, std::vector<BeepKind>{BeepKind::Error});
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(slashBox->commandLines().empty()) << "a telnet session was opened";
    // The FTP server's own log shows whether someone logged in. If there is no log file, the text
    // stays empty, which counts as no login.
    QFile ftpLog(qs(slashBox->controlDir()) + "/ftpd.log");
    const QByteArray log = ftpLog.open(QIODevice::ReadOnly) ? ftpLog.readAll() : QByteArray();
    EXPECT_FALSE(log.contains("logged in")) << log.toStdString();
    // The box was never given the own folder's content, so its bouquets must still differ from it.
    EXPECT_NE(slashBox->readFile(kEnigma + "/bouquets"), "own bouquets");
    expectTransferClosed();
}

// A receive from a box without settings: the message says that the folder keeps its previous
// copy only when it has one.
TEST_F(SettingsPage, ReceiveFromABoxWithoutSettingsNamesAPreviousCopyOnlyWhenThereIsOne) {
    // Each case gives the content of the local folder before the receive, and whether the message
    // may speak of a previous copy.
    struct Case {
        const char *what;
        Files before;
        bool saysKept;
    };
    const Case cases[] = {
        {"new folder", {}, false},
        {"earlier copy", {{"bouquets", "old bouquets"}, {"services", "old services"}}, true},
    };
    // The settings lie in two places, and both are removed; what remains is a box that answers
    // normally but has nothing to fetch.
    box->removeFile("/var/etc/satellites.xml");
    box->removeFile(kEnigma);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(lastSettings()).removeRecursively();
        // With nothing to write, the folder is not even created, so the first case starts without
        // any "My Last Settings".
        if (!c.before.empty())
            writeFolder(lastSettings(), c.before);
        prompts.clear();
        form().ui.SB_riceviSettings->click();
        ASSERT_EQ(prompts.messages.size(), 1u) << allTexts();
        const QString text = prompts.messages[0].text;
        EXPECT_TRUE(text.contains("The box holds no settings")) << allTexts();
        // Comparing the two truth values covers both directions: the sentence must appear for the
        // earlier copy and must be absent for the new folder.
        EXPECT_EQ(text.contains("The folder keeps its previous copy."), c.saysKept) << allTexts();
        // For the new folder this compares with an empty map, which holds whether the folder is
        // missing or has no files; for the earlier copy, both old files must be unchanged.
        EXPECT_EQ(readFolder(lastSettings()), c.before);
        expectTransferClosed();
    }
}

} // namespace
