// The settings backup and restore against the simulated box: which files go, the progress, the
// old copy kept after a failed backup, the box holding exactly the folder's set after a restore,
// the reload requests and their bounds, and the failures that must never look like success.
#include "ScriptedPrompts.h"
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "settings/SettingsTransfer.h"
#include "tests/box/SimBox.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/NeedsRoot.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

using namespace bl;
using bl::test::SimBox;

namespace {

using Files = std::map<std::string, std::string>;

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

const std::string kEnigma = "/var/tuxbox/config/enigma";

// The box's sample settings (tests/box): what a backup takes and what it never takes.
const std::set<std::string> kSampleBackup = {"bouquets",
                                             "config",
                                             "playlist.epl",
                                             "registry",
                                             "services",
                                             "timeOffsetMap",
                                             "userbouquet.favourites.radio",
                                             "userbouquet.favourites.tv",
                                             "userbouquets.tv.epl"};

// Each test gets a fresh fixture, and the members' declaration order matters: members are
// destroyed in reverse, so the transfer goes before the session it was built on, and the session
// goes before the simulated box it talks to.
class SettingsBox : public ::testing::Test {
protected:
    // When the skip applies, the test body does not run, but GoogleTest still calls TearDown. That
    // is why TearDown checks whether a session exists.
    void SetUp() override {
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        // Each text gets its own number as wording, so a test can tell which one was shown without
        // depending on a translation: number 162 reads "T162", which the restore without a
        // satellite list looks for.
        for (int n : {33, 34, 37, 162})
            texts.setText(n, QStringLiteral("T%1").arg(n));
        ASSERT_TRUE(temp.Prepare(base.path())) << temp.problem().toStdString();
        // QProgressBar emits valueChanged only when the value really changes, so bars holds the
        // distinct steps in order and a step set twice appears once.
        QObject::connect(&bar, &QProgressBar::valueChanged, [this](int v) { bars.push_back(v); });
        bar.setRange(0, 100);
        bar.setValue(0);
        // Setting the bar to 0 is itself a change from its unset state and gets recorded. Emptying
        // the list here makes the first entry of bars the first step of the transfer under test.
        bars.clear();
    }
    void TearDown() override {
        if (session)
            session->TempDirAndConnect(true);
    }
    // The order is fixed by what each step needs: the box must run before its address and login
    // can be copied into settings and web, the session is built from settings, and the transfer
    // from the session. A test that changes the transfer's bounds or the web login must do so
    // after this call, which sets both.
    void startBox(const SimBox::Options &options = SimBox::Options()) {
        box = SimBox::start(options);
        settings.set(qs(box->ip()), qs(box->user()), qs(box->password()));
        web.set(settings.IP(), settings.Login(), settings.Password());
        session = std::make_unique<Session>(settings, temp, prompts, texts, view);
        transfer = std::make_unique<SettingsTransfer>(*session, web, texts, prompts);
        // With 200 ms per slice and the 900 slices set below, a wait can last at most 180 s. The
        // short slice matters to the progress test, which counts the steps the bar makes while a
        // request is pending.
        transfer->ReloadWaitSliceMs = 200;
        // The reloads end on the box's answer; the bound only keeps a box that never answers
        // from holding the test, however slow the machine is.
        transfer->ReloadWaitSlices = 900;
        ASSERT_TRUE(session->TempDirAndConnect(false));
    }

    // A local folder with these files (a name ending in "/" is a subfolder).
    QString localFolder(const QString &name, const Files &files) {
        // An existing folder is reused: files named again are truncated and rewritten, others stay
        // where they are. A test that needs an exact content again has to delete the leftovers
        // first.
        const QString dir = base.filePath(name);
        EXPECT_TRUE(QDir().mkpath(dir));
        // The map iterates in sorted order, and a prefix sorts before the longer name, so
        // ".incoming-live/" is created before ".incoming-live/bouquets" is opened inside it. Names
        // must not be empty, because back() is read from each one.
        for (const auto &[file, bytes] : files) {
            if (file.back() == '/') {
                EXPECT_TRUE(QDir().mkpath(dir + "/" + qs(file)));
                continue;
            }
            QFile f(dir + "/" + qs(file));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes.data(), qint64(bytes.size()));
        }
        // The result ends in a separator, so tests can append a file name directly. The backup is
        // also called with folder names that have no separator at the end.
        return dir + QDir::separator();
    }
    // Only files directly in the folder are read, hidden ones included. What lies in subfolders
    // does not show up here, and a folder that does not exist gives an empty map.
    static Files readLocal(const QString &dir) {
        Files out;
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
            QFile f(QDir(dir).filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out[name.toStdString()] = f.readAll().toStdString();
        }
        return out;
    }
    static std::set<std::string> namesOf(const Files &files) {
        std::set<std::string> out;
        for (const auto &[name, bytes] : files)
            out.insert(name);
        return out;
    }
    // Hidden entries must be listed, because the backup's working folders start with a dot;
    // without that flag, the checks that no such folder is left behind would pass whatever
    // happened.
    static std::set<std::string> subfolders(const QString &dir) {
        std::set<std::string> out;
        for (const QString &name :
             QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            out.insert(name.toStdString());
        return out;
    }
    Files boxFiles(const std::string &folder) const {
        Files out;
        for (const std::string &name : box->listDir(folder))
            out[name] = box->readFile(folder + "/" + name);
        return out;
    }
    // The web requests' paths, in order.
    std::vector<std::string> webPaths() const {
        std::vector<std::string> out;
        for (const auto &r : box->webRequests())
            out.push_back(r.path);
        return out;
    }
    // Entries go one at a time, so the folder itself remains, empty. Tests that want the folder
    // missing as well pass kEnigma itself to removeFile.
    void clearBoxEnigma() {
        for (const std::string &name : box->listDir(kEnigma))
            box->removeFile(kEnigma + "/" + name);
    }

    LocaleTable texts;
    test::ScriptedPrompts prompts;
    QTemporaryDir base;
    TempFolder temp{texts, prompts};
    FixedConnection settings{"", "", ""};
    FixedConnection web{"", "", ""}; // what the reload requests log in with
    test::RecordingView view;
    std::unique_ptr<SimBox> box;
    std::unique_ptr<Session> session;
    std::unique_ptr<SettingsTransfer> transfer;
    QProgressBar bar;
    QLabel percent, status;
    std::vector<int> bars;
};

// ---------------------------------------------------------------- backup

TEST_F(SettingsBox, BackupTakesTheSettingsFilesAndNothingElse) {
    // Of the four files planted next, bouquets.org, notes.txt and lamedb.bak must never be taken,
    // although the first resembles a channel list. The file timers.xml must come along only when
    // timers are asked for.
    startBox();
    box->writeFile(kEnigma + "/bouquets.org", "o");
    box->writeFile(kEnigma + "/timers.xml", "<timers/>");
    box->writeFile(kEnigma + "/notes.txt", "n");
    box->writeFile(kEnigma + "/lamedb.bak", "b");
    const Files onBox = boxFiles(kEnigma);

    struct Case {
        bool withTimers;
        std::set<std::string> timerFiles;
    };
    // The expected set holds the nine sample names plus satellites.xml, so ten files without
    // timers. With timers, timer.epl and timers.xml bring it to twelve.
    for (const Case &c : {Case{false, {}}, Case{true, {"timer.epl", "timers.xml"}}}) {
        SCOPED_TRACE(c.withTimers ? "with timers" : "without timers");
        // Each case writes to its own folder, so no file of the first run can satisfy the checks
        // of the second.
        const QString dir = base.filePath(c.withTimers ? "with" : "without");
        const SettingsTransferResult r =
            transfer->BACKUP_SETTINGS(dir, &bar, &percent, c.withTimers);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_TRUE(r.message.isEmpty());
        const Files local = readLocal(dir);
        std::set<std::string> expected = kSampleBackup;
        expected.insert(c.timerFiles.begin(), c.timerFiles.end());
        expected.insert("satellites.xml");
        EXPECT_EQ(namesOf(local), expected);
        for (const auto &[name, bytes] : local) {
            // The satellite list comes from another folder on the box and has no entry in onBox,
            // where at() would throw. It is compared on its own below.
            if (name != "satellites.xml") {
                EXPECT_EQ(bytes, onBox.at(name)) << name;
            }
        }
        EXPECT_EQ(local.at("satellites.xml"), box->readFile("/var/etc/satellites.xml"));
        EXPECT_TRUE(subfolders(dir).empty()) << "the download folder is gone";
        EXPECT_EQ(percent.text(), "100");
    }
    EXPECT_TRUE(prompts.messages.empty());
    // The working folder of the FTP session is where it was.
    EXPECT_EQ(session->IdFTP1.RetrieveCurrentDir(), "/");
}

// Forty lists are more than the bar has room for. Name n sets 36 + 2 * (n - 1), which reaches 100
// at n = 33, so the last seven names must leave the progress where it is; counting on would give
// 114 at the fortieth.
TEST_F(SettingsBox, BackupProgressClimbsByTwoPerNameAndStopsAtHundred) {
    startBox();
    clearBoxEnigma();
    box->removeFile("/var/etc/satellites.xml");
    for (int i = 0; i < 40; ++i)
        box->writeFile(kEnigma + "/userbouquet." + std::to_string(100 + i) + ".tv", "x");
    const QString dir = base.filePath("forty");
    const SettingsTransferResult r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    // 20, then 28 without a satellite list to fetch, then 36, 38, ... up to 100 at the 33rd name.
    std::vector<int> expected = {20, 28};
    for (int v = 36; v <= 100; v += 2)
        expected.push_back(v);
    EXPECT_EQ(bars, expected);
    // QProgressBar drops a value above its maximum by itself, so the recorded steps alone would
    // not show a count that ran past 100. The label has no such limit.
    EXPECT_EQ(percent.text(), "100");
    EXPECT_EQ(readLocal(dir).size(), 40u);
    EXPECT_FALSE(QFile::exists(dir + "/satellites.xml"));
}

// The old copy holds one list the box also has, one it no longer has, a file that is no settings
// file, and a subfolder. Each is treated differently once a backup succeeds, while a failed backup
// must leave all of them alone.
TEST_F(SettingsBox, BackupReplacesTheOldCopyOnlyWhenItSucceeded) {
    startBox();
    const QString dir = localFolder("settings", {{"bouquets", "old bouquets"},
                                                 {"userbouquet.gone.tv", "old"},
                                                 {"left by the user.txt", "mine"},
                                                 {"keep/", ""}});

    // The connection drops in the middle of the downloads: the old copy stays as it was.
    box->dropFtpAfterCommands(12);
    // The message is returned in the result and not shown through the prompts, so a caller that
    // displays it does not show the same failure twice. That the only subfolder is "keep" also
    // proves the partial download was removed.
    const SettingsTransferResult failed = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.message.isEmpty());
    EXPECT_EQ(readLocal(dir), (Files{{"bouquets", "old bouquets"},
                                     {"userbouquet.gone.tv", "old"},
                                     {"left by the user.txt", "mine"}}));
    EXPECT_EQ(subfolders(dir), std::set<std::string>{"keep"});
    EXPECT_TRUE(prompts.messages.empty()) << "the caller shows the result";

    // A complete backup replaces every old file; a subfolder stays. The old copy held a channel
    // list the box no longer has: replacing it is asked first.
    box->dropFtpAfterCommands(0);
    // The drop left this session without a usable FTP connection. It is ended with true and opened
    // anew with false; passing 0 above switched the planned drop off first, so the new connection
    // lasts.
    session->TempDirAndConnect(true);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    // Exactly one answer is scripted, and the check on the number of messages below makes sure
    // that one question was asked and nothing else was shown.
    prompts.answers = {MsgResult::Yes};
    const SettingsTransferResult r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Question);
    // The question names the channel list that would be lost. The user's text file is not a
    // channel list; it is removed by the replacement all the same, as the later checks show.
    EXPECT_TRUE(prompts.messages[0].text.contains("userbouquet.gone.tv"));
    const Files local = readLocal(dir);
    EXPECT_EQ(local.at("bouquets"), box->readFile(kEnigma + "/bouquets"));
    EXPECT_FALSE(local.count("userbouquet.gone.tv"));
    EXPECT_FALSE(local.count("left by the user.txt"));
    EXPECT_EQ(subfolders(dir), std::set<std::string>{"keep"});
}

// A box that has lost its channel lists still yields a valid backup, but a smaller one than the
// copy it would overwrite. Each case therefore runs twice on the same folder, first declining the
// question and then accepting it.
TEST_F(SettingsBox, BackupOfABoxWithoutChannelListsTakesWhatItHasAfterAsking) {
    struct Case {
        const char *what;
        std::function<void(SimBox &)> prepare;
        Files taken; // what the box has, as the folder holds it after a Yes
    };
    Case cases[] = {
        {"only a configuration",
         [](SimBox &b) {
             for (const std::string &name : b.listDir(kEnigma))
                 if (name != "config")
                     b.removeFile(kEnigma + "/" + name);
         },
         {{"config", ""}, {"satellites.xml", ""}}},
        {"no channel-list folder",
         [](SimBox &b) { b.removeFile(kEnigma); },
         {{"satellites.xml", ""}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous box is stopped before the next is started, so each case begins with a
        // complete set of sample files and two boxes never run side by side.
        box.reset();
        startBox();
        c.prepare(*box);
        // The case table holds only the names. Their contents are read from the running box after
        // prepare has run, so the comparison after the Yes covers names and bytes together.
        for (auto &[name, content] : c.taken)
            content = name == "satellites.xml" ? box->readFile("/var/etc/satellites.xml")
                                               : box->readFile(kEnigma + "/" + name);
        const Files earlier{{"bouquets", "old"}, {"services", "old"}};
        const QString dir = localFolder(c.what, earlier);

        // No: the earlier, larger copy stays as it was.
        prompts.clear();
        prompts.answers = {MsgResult::No};
        SettingsTransferResult r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
        EXPECT_FALSE(r.ok);
        // A declined question is not a success, yet nothing went wrong either. The flag lets a
        // caller tell this outcome from a failed transfer, which also returns ok as false.
        EXPECT_TRUE(r.earlierCopyKept);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Question);
        EXPECT_TRUE(prompts.messages[0].text.contains("bouquets, services"))
            << prompts.messages[0].text.toStdString();
        EXPECT_EQ(readLocal(dir), earlier);

        // Yes: the folder holds what the box has.
        prompts.clear();
        prompts.answers = {MsgResult::Yes};
        r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // Equality with the whole map also proves that the earlier bouquets and services are gone:
        // after a Yes the folder does not mix old lists with new files.
        EXPECT_EQ(readLocal(dir), c.taken);
        EXPECT_EQ(percent.text(), "100");
    }
}

// Both sources are removed here, the channel-list folder and the satellite list. With only the
// first gone, the backup would still have one file to take and would ask its question instead, as
// the previous test shows.
TEST_F(SettingsBox, BackupOfABoxWithNothingSaysSoAndKeepsTheOldCopy) {
    startBox();
    box->removeFile(kEnigma);
    box->removeFile("/var/etc/satellites.xml");
    const QString dir = localFolder("settings", {{"bouquets", "old"}});
    const SettingsTransferResult r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.nothingOnBox);
    EXPECT_TRUE(r.message.contains("holds no settings")) << r.message.toStdString();
    EXPECT_TRUE(prompts.messages.empty()) << "nothing to ask: nothing replaces the copy";
    EXPECT_EQ(readLocal(dir), (Files{{"bouquets", "old"}}));
}

// The three planted names all look like user bouquets, so they pass as settings by their wording
// and are turned away only because of their characters. The backup still succeeds with the
// remaining files.
TEST_F(SettingsBox, BackupSkipsAndReportsNamesThatCannotBeLocalFiles) {
    startBox();
    box->writeFile(kEnigma + "/..userbouquet.x.tv", "dots");
    box->writeFile(kEnigma + "/user\\bouquet.tv", "backslash");
    // A hexadecimal escape in C++ runs on as long as hexadecimal digits follow. The dot ends it
    // here, so the name holds the single character 1 between "userbouquet" and ".tv".
    box->writeFile(kEnigma + "/userbouquet\x01.tv", "control");
    const QString dir = base.filePath("hostile");
    const SettingsTransferResult r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    std::set<std::string> expected = kSampleBackup;
    expected.insert("satellites.xml");
    EXPECT_EQ(namesOf(readLocal(dir)), expected);
    EXPECT_TRUE(subfolders(dir).empty());
    // The parent of the backup folder is searched too, because a name with leading dots or a
    // separator that was taken as a path could have put its file there.
    EXPECT_EQ(QDir(base.path()).entryList(QDir::Files).size(), 0);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
    // The unprintable character appears as a question mark in the warning; the other two names are
    // shown as the box sent them.
    for (const char *name : {"..userbouquet.x.tv", "user\\bouquet.tv", "userbouquet?.tv"})
        EXPECT_TRUE(prompts.messages[0].text.contains(name)) << name;
}

// A box that sends more than any box holds: a settings file beyond the bound, a listing that
// does not end. The backup stops there, names what was too big and keeps the earlier copy; the
// session stays usable.
TEST_F(SettingsBox, BackupStopsAtWhatIsTooBigAndKeepsTheOldCopy) {
    struct Case {
        const char *name;
        std::function<void(SimBox &)> plant;
        const char *named; // what the message must name
    };
    const std::vector<Case> cases = {
        {"settings file beyond the bound",
         [](SimBox &b) {
             // The file is made directly in the host folder that holds the box's file system. The
             // stream is a temporary that closes at the end of its statement, so the one byte is
             // written before resize_file stretches the file to one byte over the bound without
             // anyone writing the rest.
             const std::string host = b.root() + kEnigma + "/userbouquet.huge.tv";
             std::ofstream(host).put('x');
             std::filesystem::resize_file(host, SettingsTransfer::MaxFileBytes + 1);
         },
         "userbouquet.huge.tv"},
        {"listing without end",
         [](SimBox &b) {
             b.setFault("ftp_send_extra_bytes", std::to_string(FtpClient::MaxListingBytes * 2));
         },
         "/var/etc/"},
    };
    startBox();
    const QString dir = localFolder("settings", {{"bouquets", "old bouquets"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant(*box);
        const SettingsTransferResult r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(c.named)) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains("larger than")) << r.message.toStdString();
        // The text must stay short even when the box sent far more than the listing bound; a
        // message that quoted the received data would break this limit.
        EXPECT_LT(r.message.size(), 1000);
        EXPECT_EQ(readLocal(dir), (Files{{"bouquets", "old bouquets"}}));
        EXPECT_TRUE(subfolders(dir).empty()) << "the working folder is gone";

        // The cut transfer's reply is not taken for the next command's: the same session
        // makes a complete backup once the box sends what it holds.
        box->clearFaults();
        // Both faults are undone after either case, so the loop does not need to know which one
        // was planted.
        box->removeFile(kEnigma + "/userbouquet.huge.tv");
        const SettingsTransferResult again = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
        EXPECT_TRUE(again.ok) << again.message.toStdString();
        EXPECT_EQ(readLocal(dir).at("bouquets"), box->readFile(kEnigma + "/bouquets"));
        prompts.messages.clear();
        // Back to the earlier copy for the next case.
        for (const std::string &name : namesOf(readLocal(dir)))
            QFile::remove(dir + qs(name));
        // The loop above has emptied the folder of files, because localFolder only adds and
        // overwrites. Without that, the next case would start with the complete backup just made
        // and the comparison with a single old list would fail.
        localFolder("settings", {{"bouquets", "old bouquets"}});
    }
}

// Two copies of the program receive into the same folder: the working folder of a copy that
// still runs (its lock held) stays as it is; only one that no running copy holds goes.
TEST_F(SettingsBox, BackupLeavesTheWorkingFolderOfARunningCopyAlone) {
    startBox();
    const QString dir = localFolder("settings", {{"bouquets", "old"},
                                                 {".incoming-live/", ""},
                                                 {".incoming-live/bouquets", "being received"},
                                                 {".incoming-dead/", ""},
                                                 {".incoming-dead/bouquets", "left over"}});
    const QString live = dir + ".incoming-live";
    // A flock lock belongs to the open file description and not to the process. Holding it through
    // this descriptor therefore blocks a lock the backup tries through its own, although both run
    // in the same process, just as a second running copy would.
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const SettingsTransferResult r = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readLocal(dir).at("bouquets"), box->readFile(kEnigma + "/bouquets"));
    EXPECT_EQ(readLocal(live), (Files{{"bouquets", "being received"}}));
    // Three working folders are covered by this one check: the locked one stays, while the
    // abandoned one and the one this backup used itself are gone.
    EXPECT_EQ(subfolders(dir), std::set<std::string>{".incoming-live"});

    // Once that copy has ended, the next backup removes what it left.
    ::close(held);
    const SettingsTransferResult next = transfer->BACKUP_SETTINGS(dir, &bar, &percent, true);
    ASSERT_TRUE(next.ok) << next.message.toStdString();
    EXPECT_TRUE(subfolders(dir).empty());
}

// A backup creates the last level of its folder, which other tests here rely on, but not missing
// parents: "missing/parent" does not exist, so creating "settings" below it fails and the message
// says so.
TEST_F(SettingsBox, BackupIntoAFolderThatCannotBeCreatedFails) {
    startBox();
    const SettingsTransferResult r =
        transfer->BACKUP_SETTINGS(base.filePath("missing/parent/settings"), &bar, &percent, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("cannot be created")) << r.message.toStdString();
}

// ---------------------------------------------------------------- restore

const Files kLocalSet = {{"satellites.xml", "<satellites new/>"},
                         {"bouquets", "new bouquets"},
                         {"services", "new services"},
                         {"userbouquet.new.tv", "new tv"},
                         {"config", "local config"},
                         {"timer.epl", "local timers"},
                         {"notes.txt", "not a settings file"}};

// The folder also holds a config and notes.txt. The last argument is false, so the config is not
// sent and the box keeps its own; notes.txt is no settings file and never goes. Timers are asked
// for, so timer.epl is sent and a third reload follows.
TEST_F(SettingsBox, RestoreLeavesTheBoxWithExactlyTheFolderSetAndReloads) {
    startBox();
    const Files before = boxFiles(kEnigma);
    const QString dir = localFolder("mine", kLocalSet);
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, true, false, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    const Files after = boxFiles(kEnigma);
    // The expectation starts from what the box held, so any file changed or removed by mistake
    // makes the comparison fail, not only those named here.
    Files expected = before;
    for (const char *gone :
         {"userbouquet.favourites.radio", "userbouquet.favourites.tv", "userbouquets.tv.epl"})
        expected.erase(gone); // old channel lists the folder no longer holds
    for (const char *sent : {"bouquets", "services", "userbouquet.new.tv", "timer.epl"})
        expected[sent] = kLocalSet.at(sent);
    EXPECT_EQ(after, expected); // config, registry ... kept; services.bak, *.org untouched
    EXPECT_EQ(box->readFile("/var/etc/satellites.xml"), "<satellites new/>");

    EXPECT_EQ(webPaths(),
              (std::vector<std::string>{"/cgi-bin/reloadSettings", "/cgi-bin/reloadUserBouquets",
                                        "/cgi-bin/reloadTimerList"}));
    // Each request is one line that drops its output and echoes its exit status behind a
    // status marker.
    std::vector<QString> reloads;
    for (const std::string &line : box->commandLines())
        if (line.find("/cgi-bin/reload") != std::string::npos)
            reloads.push_back(qs(line.substr(line.find(' ') + 1))); // after the time
    ASSERT_EQ(reloads.size(), 3u);
    // The marker stands in the command as two quoted pieces, which the shell joins when it runs
    // the echo. The output then contains, for example, @RC1f=0, while the command text itself
    // never contains the joined form, so an echoed command line cannot pass for the answer.
    const QRegularExpression echo(
        QStringLiteral("^; \\} >/dev/null 2>&1; echo \"@R\"\"C[0-9a-f]+=\\$\\?\"$"));
    const char *const requests[] = {"reloadSettings", "reloadUserBouquets", "reloadTimerList"};
    for (size_t i = 0; i < reloads.size(); ++i) {
        // The line is checked in two parts: the beginning must equal the request built from the
        // same web login, and only the rest, whose hexadecimal number is not known beforehand, is
        // matched by the pattern.
        const QString head = QStringLiteral("{ ") + WebRequest(web, webpath::Reload(requests[i]));
        EXPECT_TRUE(reloads[i].startsWith(head)) << reloads[i].toStdString();
        EXPECT_TRUE(echo.match(reloads[i].mid(head.size())).hasMatch()) << reloads[i].toStdString();
    }
    EXPECT_EQ(percent.text(), "100 %");
    EXPECT_EQ(bar.value(), 100);
    // The status label shows the current step and is emptied only at the end of a successful run.
    // After a failure it keeps the step that was reached, as later tests check with "Settings FTP"
    // and "reloadSettings".
    EXPECT_EQ(status.text(), "");
    EXPECT_TRUE(prompts.messages.empty());
}

// Channel lists and the satellite list go with any options; the two flags add only timer.epl and
// config. With both set, the image's folder ends up with bouquets, services, userbouquet.new.tv,
// config and timer.epl beside its own .keep.
TEST_F(SettingsBox, RestoreWordSetsFollowTheOptions) {
    struct Case {
        bool withTimers, allSettings;
        std::set<std::string> sentBesidesLists;
    };
    const Case cases[] = {
        {false, false, {}},
        {true, false, {"timer.epl"}},
        {false, true, {"config"}},
        {true, true, {"config", "timer.epl"}},
    };
    startBox();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "timers " << c.withTimers << " all " << c.allSettings);
        // The image folder is removed and built anew for each case, since files sent by an earlier
        // case would otherwise remain. Writing a .keep file creates each of the two target
        // folders, and finding it afterwards shows that unrelated files there are left alone.
        box->removeFile("/hdd/image/0");
        box->writeFile("/hdd/image/0/var/etc/.keep", "");
        box->writeFile("/hdd/image/0" + kEnigma + "/.keep", "");
        box->clearWebRequests();
        const QString dir = localFolder("mine", kLocalSet);
        const SettingsTransferResult r = transfer->RESTORE_SETTINGS(
            dir, "/hdd/image/0/", &bar, &percent, &status, c.withTimers, true, c.allSettings);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        std::set<std::string> expected = {".keep", "bouquets", "services", "userbouquet.new.tv"};
        expected.insert(c.sentBesidesLists.begin(), c.sentBesidesLists.end());
        EXPECT_EQ(namesOf(boxFiles("/hdd/image/0" + kEnigma)), expected);
        EXPECT_EQ(box->readFile("/hdd/image/0/var/etc/satellites.xml"), "<satellites new/>");
        EXPECT_TRUE(box->webRequests().empty()) << "no reload into an image folder";
        EXPECT_EQ(percent.text(), "100 %");
    }
    // The running system's settings were not touched.
    EXPECT_TRUE(box->exists(kEnigma + "/userbouquet.favourites.tv"));
}

// All settings and timers are asked for, the widest choice there is, so a refusal means the folder
// really has nothing to send. The refusal has to come before the first change on the box, which is
// why files, satellite list and web requests are all compared.
TEST_F(SettingsBox, RestoreOfAnUnusableFolderChangesNothingOnTheBox) {
    startBox();
    const Files before = boxFiles(kEnigma);
    const std::string satellites = box->readFile("/var/etc/satellites.xml");
    struct Case {
        const char *what;
        QString dir;
    };
    const Case cases[] = {
        {"vanished folder", base.filePath("vanished") + QDir::separator()},
        {"nothing to send", localFolder("nolists", {{"notes.txt", "n"}, {"services.bak", "b"}})},
        {"channel list only as a subfolder", localFolder("subfolder", {{"bouquets/", ""}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsTransferResult r =
            transfer->RESTORE_SETTINGS(c.dir, "/", &bar, &percent, &status, true, false, true);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains("Nothing was changed")) << r.message.toStdString();
        EXPECT_EQ(boxFiles(kEnigma), before);
        EXPECT_EQ(box->readFile("/var/etc/satellites.xml"), satellites);
        EXPECT_TRUE(box->webRequests().empty());
        EXPECT_EQ(status.text(), "Settings FTP");
        EXPECT_LT(bar.value(), 100);
    }
}

// Old channel lists are removed only when the folder brings new ones. Otherwise restoring a copy
// like the one made from a box with only a configuration would leave the box without any channels.
TEST_F(SettingsBox, RestoreOfACopyWithoutChannelListsSendsWhatItHolds) {
    startBox();
    const Files lists = boxFiles(kEnigma);
    const QString dir = localFolder(
        "nolists", {{"satellites.xml", "<satellites copy/>"}, {"config", "copied config"}});
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, true, false, true);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(box->readFile("/var/etc/satellites.xml"), "<satellites copy/>");
    EXPECT_EQ(box->readFile(kEnigma + "/config"), "copied config");
    // The box's channel lists stay: the copy holds none to replace them with.
    Files now = boxFiles(kEnigma);
    // The config was replaced on purpose and checked above, so it is taken out of both sides;
    // everything else must be exactly as before.
    now.erase("config");
    Files expected = lists;
    expected.erase("config");
    EXPECT_EQ(now, expected);
    EXPECT_EQ(percent.text(), "100 %");
}

// A missing satellite list is a warning, not a failure: the channel lists are still sent and
// reloaded. Timers are not asked for, so only two reload requests follow.
TEST_F(SettingsBox, RestoreWithoutSatellitesWarnsAndKeepsTheBoxCopy) {
    startBox();
    const std::string satellites = box->readFile("/var/etc/satellites.xml");
    const QString dir = localFolder("nosat", {{"bouquets", "b"}, {"services", "s"}});
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, false, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
    EXPECT_EQ(prompts.messages[0].text, "T162");
    EXPECT_EQ(box->readFile("/var/etc/satellites.xml"), satellites);
    EXPECT_EQ(box->readFile(kEnigma + "/bouquets"), "b");
    EXPECT_EQ(webPaths(),
              (std::vector<std::string>{"/cgi-bin/reloadSettings", "/cgi-bin/reloadUserBouquets"}));
}

// The folder also has real lists, so the restore goes ahead and merely warns about the entry it
// left out. When such a subfolder is the only candidate, the restore refuses instead, as tested
// above.
TEST_F(SettingsBox, RestoreSkipsASubfolderNamedLikeAChannelListAndSaysSo) {
    startBox();
    const QString dir = localFolder(
        "sub",
        {{"satellites.xml", "s"}, {"bouquets", "b"}, {"services", "s"}, {"userbouquet.old/", ""}});
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, true, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_FALSE(box->exists(kEnigma + "/userbouquet.old"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
    EXPECT_TRUE(prompts.messages[0].text.contains("userbouquet.old"));
}

// One refused upload does not stop the others, but it does stop what comes after them: removing
// the old lists and reloading. The box may then hold old and new lists together, but has lost
// none.
TEST_F(SettingsBox, RefusedUploadIsReportedAndRemovesNothing) {
    startBox();
    // The box holds a folder where the new channel list should go: the upload is refused.
    box->writeFile(kEnigma + "/userbouquet.new.tv/x", "");
    const QString dir = localFolder("mine", kLocalSet);
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, false, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("Eroor copying file userbouquet.new.tv"))
        << r.message.toStdString();
    EXPECT_FALSE(r.message.contains("Eroor copying file bouquets"));
    // The other files went; the old channel lists are still there; no reload was asked for.
    EXPECT_EQ(box->readFile(kEnigma + "/bouquets"), "new bouquets");
    EXPECT_TRUE(box->exists(kEnigma + "/userbouquet.favourites.tv"));
    EXPECT_TRUE(box->webRequests().empty());
    EXPECT_TRUE(prompts.messages.empty()) << "the caller shows the result";
}

// Unlike a refused upload, a lost connection leaves open what became of the file being sent, so
// the message speaks of files that may be missing. The old lists must still be there, because
// their removal waits for complete uploads.
TEST_F(SettingsBox, ConnectionLostDuringTheUploadsNamesWhatMayBeMissing) {
    startBox();
    const QString dir = localFolder("mine", kLocalSet);
    // The FTP session ends during the uploads (the listing and the first uploads go through).
    box->dropFtpAfterCommands(12);
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, false, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("may now be missing")) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains("userbouquet.new.tv")) << r.message.toStdString();
    EXPECT_TRUE(box->exists(kEnigma + "/userbouquet.favourites.tv"));
    EXPECT_TRUE(box->webRequests().empty());
}

// With exactly three waits for each of the two requests, the bar would show 7 to 12 while waiting,
// then 22, then 100. The waits of both requests form one unbroken series, because the end of the
// first reload adds no step of its own.
TEST_F(SettingsBox, SlowReloadMovesTheBarOnePerWaitAndThenEnds) {
    startBox();
    const QString dir = localFolder("mine", {{"satellites.xml", "s"}, {"bouquets", "b"}});
    box->setWebDelayMs(700); // each request answers after 0.7 s: three waits of 0.2 s pass
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, false, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    // 1, +2, +1 (satellites), +1 per local entry (2), then the reload waits.
    const std::vector<int> start = {1, 3, 4, 5, 6};
    // The slices below cut five entries off the front and two off the back. At least eight entries
    // guarantee that one wait remains, so waits.back() has something to return.
    ASSERT_GE(bars.size(), start.size() + 3);
    EXPECT_EQ(std::vector<int>(bars.begin(), bars.begin() + 5), start);
    const std::vector<int> waits(bars.begin() + 5, bars.end() - 2);
    // Only a lower bound is checked, as a slow machine may fit more slices into the same delay.
    EXPECT_GE(waits.size(), 3u);
    for (size_t i = 0; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], 7 + int(i));
    EXPECT_EQ(bars[bars.size() - 2], waits.back() + 10); // after the bouquets' reload
    EXPECT_EQ(bars.back(), 100);
}

TEST_F(SettingsBox, ReloadWithoutAnAnswerIsBoundedAndTheShellStaysUsable) {
    startBox();
    const QString dir = localFolder("mine", {{"satellites.xml", "s"}, {"bouquets", "b"}});
    box->setWebDelayMs(5000);
    // Three slices of 200 ms give up after about 0.6 s, well before the box answers at 5 s. This
    // replaces the generous bound from startBox, so it must come after that call.
    transfer->ReloadWaitSlices = 3;
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, false, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("did not answer the request reloadSettings"))
        << r.message.toStdString();
    EXPECT_EQ(box->readFile(kEnigma + "/bouquets"), "b") << "the files are on the box";
    EXPECT_EQ(status.text(), "reloadSettings");
    box->setWebDelayMs(0);
    session->Channel.TelnetString("true", true);
    // Less than 3 s is allowed, while the unanswered request had more than 4 s of its delay left.
    // A shell still held by that request would not show its prompt in time.
    EXPECT_TRUE(session->Channel.WaitPrompt(3000));
}

TEST_F(SettingsBox, RefusedReloadIsAFailure) {
    startBox();
    // The web interface refuses the login the reload requests carry.
    web.set(settings.IP(), settings.Login(), "wrong password");
    const QString dir = localFolder("mine", {{"satellites.xml", "s"}, {"bouquets", "b"}});
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, false, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("refused the request reloadSettings"))
        << r.message.toStdString();
    EXPECT_TRUE(r.message.contains("Restart the box"));
    // The simulated box does not record a request whose login it refused, so an empty list here,
    // and a filled one in other tests, tells whether the login was accepted.
    EXPECT_TRUE(box->webRequests().empty());
}

TEST_F(SettingsBox, ReloadCarriesAPasswordWithShellCharactersUnchanged) {
    SimBox::Options options;
    // Unquoted, the shell would end the command at the semicolon, run what stands in the
    // parentheses and split at the space, and the quote would break simple quoting. The percent
    // sign tests any encoding in the request as well. The requests are recorded only if the
    // password arrives unchanged.
    options.password = "a'b c;$(x)&%";
    startBox(options);
    const QString dir = localFolder("mine", {{"satellites.xml", "s"}, {"bouquets", "b"}});
    const SettingsTransferResult r =
        transfer->RESTORE_SETTINGS(dir, "/", &bar, &percent, &status, false, false, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(webPaths(),
              (std::vector<std::string>{"/cgi-bin/reloadSettings", "/cgi-bin/reloadUserBouquets"}));
}

} // namespace
