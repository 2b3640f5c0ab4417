// The link against the simulated box: the session, the FTP operations the sections use, the
// remote listing, the soft reboot through the web interface (with hostile passwords), a box
// that goes away in the middle of a wait, and the box shell.
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/BoxShell.h"
#include "link/LinkErrors.h"
#include "link/Reboots.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "tests/box/SimBox.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/link/support/Peers.h"
#include "tests/support/CaseNames.h"
#include "tests/support/NeedsRoot.h"
#include "tests/support/ScriptedPrompts.h"
#include "widgets/SharedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl;
using bl::test::SimBox;

namespace {

// The real pump, counting its pauses, with a hook per pass of the message loop.
class HookedPump : public QtEventPump {
public:
    int pauses = 0;
    int runs = 0;
    // Receives the number of the pass, beginning with 1. It lets a test act on the box from inside
    // a wait that is blocking the test's own code.
    std::function<void(int)> onRun;
    void pause(int ms) override {
        ++pauses;
        QtEventPump::pause(ms);
    }
    void runOnce() override {
        ++runs;
        QtEventPump::runOnce();
        // Called after the real pass, so the hook sees the state once pending events have been
        // handled.
        if (onRun)
            onRun(runs);
    }
};

std::string str(const QString &s) {
    return s.toStdString();
}
QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

// Prompts whose information box stays open (the message loop running, as while a person reads
// it) until a condition holds, at most 10 s.
class ReadingPrompts : public test::ScriptedPrompts {
public:
    // Left empty, the boxes return at once.
    std::function<bool()> until;
    MsgResult message(MsgKind kind, const QString &text, MsgButtons buttons,
                      const QString &caption) override {
        // 1000 turns of 10 ms make the bound of 10 s. When the condition never comes true the box
        // closes all the same, and the test's own checks report it.
        for (int i = 0; until && kind == MsgKind::Information && !until() && i < 1000; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        return ScriptedPrompts::message(kind, text, buttons, caption);
    }
};

class BoxLink : public ::testing::Test {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        for (int n : {33, 34, 37, 117, 145, 166, 167, 168})
            texts.setText(n, QStringLiteral("T%1").arg(n));
        ASSERT_TRUE(temp.Prepare(tempBase.path())) << temp.problem().toStdString();
    }
    void startBox(const SimBox::Options &options = SimBox::Options()) {
        box = SimBox::start(options);
        settings.set(qs(box->ip()), qs(box->user()), qs(box->password()));
        session = std::make_unique<Session>(settings, temp, prompts, texts, view, pump);
        session->setWaitProgress(&wait);
        session->Channel.setLineObserver([this](const QString &l) { lines << l; });
    }
    void writeLocal(const QString &name, const QByteArray &bytes) {
        QFile f(temp.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray readLocal(const QString &name) {
        QFile f(temp.file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A confirmed hard reboot in a session of its own, its information box held open until the
    // box has gone down or booted again. The reboot tool stands in for the one of the on-box
    // tools: it asks the front panel to restart. Gives the box's boot count from before.
    int hardReboot(ReadingPrompts &reading) {
        Session own(settings, temp, reading, texts, view, pump);
        const QByteArray rb = "#!/bin/sh\necho reboot > /dev/dbox/fp0\n";
        Reboots reboots(own, reading, texts, settings,
                        [&](const QString &name) { return name == "2" ? rb : QByteArray(); });
        const int boots = box->boots();
        reading.until = [&] { return box->state() != "up" || box->boots() > boots; };
        reading.answers.push_back(MsgResult::Yes);
        reboots.SpeedButton1Click();
        reading.until = nullptr;
        return boots;
    }

    LocaleTable texts;
    test::ScriptedPrompts prompts;
    QTemporaryDir tempBase;
    TempFolder temp{texts, prompts};
    FixedConnection settings{"", "", ""};
    test::RecordingView view;
    HookedPump pump;
    TWAITform wait;
    std::unique_ptr<SimBox> box;
    // Declared after the box and so destroyed before it, while the box it talks to still exists.
    std::unique_ptr<Session> session;
    QStringList lines;
};

TEST_F(BoxLink, SessionOpensAndCloses) {
    startBox();
    ASSERT_TRUE(session->TempDirAndConnect(false)) << str(prompts.lastText());
    EXPECT_TRUE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({false}));
    EXPECT_TRUE(session->FtpConnected);
    // The FTP session starts in the root folder, so "tmp/rb" and "/tmp/rb" name the same file
    // until the folder is changed.
    EXPECT_EQ(session->IdFTP1.RetrieveCurrentDir(), "/");

    session->Channel.TelnetString("pwd", true);
    EXPECT_TRUE(session->Channel.WaitPrompt(0));
    // Compares whole lines: the echo of the command holds "pwd" and cannot match, so the line must
    // be the shell's answer.
    EXPECT_TRUE(lines.contains("/\r")) << str(lines.join("|"));

    session->TempDirAndConnect(true);
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));
    EXPECT_FALSE(session->FtpConnected);
    EXPECT_TRUE(prompts.messages.empty());
}

// The FTP server accepts the login but the session is not told, because its handler has been
// replaced. The opening must then fail and not report a session that is only half there.
TEST_F(BoxLink, FtpLoginThatNeverCompletesFailsTheOpening) {
    startBox();
    session->IdFTP1.OnConnected = [] {}; // the connected event never arrives
    EXPECT_THROW(session->TempDirAndConnect(false), bl::PlatformError);
    // Checked without running the event loop: the telnet connection is already closed when the
    // exception arrives.
    EXPECT_FALSE(session->TnCnx1.isConnected()) << "nothing stays half-open";
    EXPECT_TRUE(view.enabled.empty()) << "the window was never disabled";
    session->TempDirAndConnect(true);
    EXPECT_FALSE(QDir(temp.path()).exists());
}

TEST_F(BoxLink, UnreachableBoxGivesResultOne) {
    startBox();
    // Stopped after the settings were filled, so the address is a real one at which nobody answers
    // any more.
    box->stop();
    EXPECT_FALSE(session->TempDirAndConnect(false));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
    EXPECT_EQ(prompts.messages[0].text, "T33 " + settings.IP() + "\rT37");
    EXPECT_EQ(prompts.beeps, std::vector<BeepKind>({BeepKind::Error}));
    session->TempDirAndConnect(true);
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({true}));
}

TEST_F(BoxLink, WrongPasswordGivesResultTwoAtOnce) {
    startBox();
    // Only the password differs from the box's own, so the connection succeeds and the login is
    // what fails.
    settings.set(settings.IP(), settings.Login(), "not the password");
    EXPECT_EQ(session->TELNETConnect(), 2);
    EXPECT_LT(pump.pauses, 200);
    EXPECT_FALSE(session->TempDirAndConnect(false));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "T33 " + settings.IP() + "\rT34\rT37");
    session->TempDirAndConnect(true);
}

// The box takes the password and then stays silent. With no refusal to react to, the wait runs to
// its bound, and the result is the same 2 as for a wrong password.
TEST_F(BoxLink, StalledLoginGivesResultTwo) {
    startBox();
    box->stallLogin(test::LoginStall::AfterPassword);
    EXPECT_EQ(session->TELNETConnect(), 2);
    EXPECT_EQ(pump.pauses, 200) << "the whole login wait, about 2 s";
}

TEST_F(BoxLink, FtpOperationsOfTheSections) {
    startBox();
    // Closes the session when the test's scope ends, also when an assertion returns early or an
    // exception leaves it.
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    FtpClient &ftp = session->IdFTP1;

    QByteArray bytes;
    // Since 7 is odd, each run of 256 bytes holds all byte values, among them the line ends that a
    // transfer in text mode would change. The i / 256 part shifts every run: byte 0 is 0 and byte
    // 256 is 1, so a lost or repeated block shows.
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>((i * 7 + i / 256) & 0xff);
    writeLocal("dt.2", bytes);
    ftp.Put(temp.file("dt.2"), "/tmp/rb");
    EXPECT_EQ(qs(box->readFile("/tmp/rb")).toLatin1().size(), bytes.size());
    EXPECT_EQ(QByteArray::fromStdString(box->readFile("/tmp/rb")), bytes);
    ftp.Site("chmod 755 /tmp/rb");
    struct stat st {};
    ASSERT_EQ(::stat(box->path("/tmp/rb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    EXPECT_EQ(ftp.Size("/tmp/rb"), bytes.size());
    // A missing remote file is reported as -1 and not as an exception, so callers have to test for
    // it before using the size.
    EXPECT_EQ(ftp.Size("/tmp/none"), -1);

    // Downloads: relative to the starting folder "/", never over an existing local file.
    ftp.Get("tmp/rb", temp.file("rb.down"));
    EXPECT_EQ(readLocal("rb.down"), bytes);
    // The first download left rb.down in place, so the same target is now refused. A caller that
    // wants to fetch a file again has to remove the local copy first.
    try {
        ftp.Get("/tmp/rb", temp.file("rb.down"));
        FAIL();
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.text(), "Destination file already exists.");
    }

    box->writeFile("/tmp/a", "1");
    box->writeFile("/tmp/b", "2");
    session->GetRemoteDirLIST("/tmp/");
    // Checked name by name, as the box may keep other files in this folder.
    EXPECT_TRUE(session->RemoteList.contains("a"));
    EXPECT_TRUE(session->RemoteList.contains("b"));
    EXPECT_TRUE(session->RemoteList.contains("rb"));

    ftp.Delete("/tmp/rb");
    EXPECT_FALSE(box->exists("/tmp/rb"));
    // Unlike Size, deleting a file that is not there throws.
    EXPECT_THROW(ftp.Delete("/tmp/rb"), FtpError);
}

TEST_F(BoxLink, RemoteListingOfAMissingFolder) {
    startBox();
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    session->GetRemoteDirLIST("/var/etc/");
    // The first listing must find something; otherwise the empty list after the missing folder
    // would not show that old names are dropped.
    EXPECT_FALSE(session->RemoteList.isEmpty());
    session->IdFTP1.ChangeDir("/var");
    session->GetRemoteDirLIST("/var/nowhere/");
    EXPECT_TRUE(session->RemoteList.isEmpty());
    EXPECT_EQ(session->IdFTP1.RetrieveCurrentDir(), "/var");
}

TEST_F(BoxLink, SoftRebootRequestsTheWebPathAndTheBoxReboots) {
    startBox();
    // The soft reboot goes through the web interface and delivers no tool, so it gets no payload
    // source.
    Reboots reboots(*session, prompts, texts, settings, {});
    // Read before the click, because waitForReboot needs the count from before the reboot to
    // recognise a new one.
    const int boots = box->boots();
    prompts.answers.push_back(MsgResult::Yes);
    reboots.SpeedButton2Click();
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));

    const auto requests = box->webRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/cgi-bin/admin");
    EXPECT_EQ(requests[0].query, "command=reboot");
    // The user name shows that the request carried the login and not just the path.
    EXPECT_EQ(requests[0].user, box->user());
    EXPECT_TRUE(box->waitForReboot(boots));

    ASSERT_EQ(prompts.messages.size(), 2u);
    // The first message is the question answered with Yes; this second one reports the reboot.
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Information);
    EXPECT_EQ(prompts.messages[1].text, "T167\rT168");
    EXPECT_EQ(prompts.beeps, std::vector<BeepKind>({BeepKind::Default}));
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));
}

// The box's wget deletes the file it was to write when the request fails; a refused web login
// must not take the box's /dev/null with it (every later ">/dev/null" would fill a file).
TEST_F(BoxLink, RefusedWebLoginLeavesTheBoxsDevNull) {
    startBox();
    box->refuseWebLogin();
    Reboots reboots(*session, prompts, texts, settings, {});
    const int boots = box->boots();
    prompts.answers.push_back(MsgResult::Yes);
    reboots.SpeedButton2Click();
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(box->webRequests().empty()) << "the login was not refused";
    EXPECT_EQ(box->boots(), boots);

    struct stat st {};
    ASSERT_EQ(::lstat(box->path("/dev/null").c_str(), &st), 0) << "the box's /dev/null is gone";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    const std::vector<std::string> sent = box->commandLines();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.front().find(" wget -O - 'http://"), std::string::npos) << sent.front();
}

// The box itself uses this password, so telnet and FTP would accept it and only the web request
// cannot carry it. The refusal has to come before the session opens: the window is not touched and
// no command reaches the box.
TEST_F(BoxLink, SoftRebootWithALoginTheBoxCannotSendOpensNoSession) {
    SimBox::Options options;
    options.password = "with/slash";
    startBox(options);
    Reboots reboots(*session, prompts, texts, settings, {});
    const int boots = box->boots();
    prompts.answers.push_back(MsgResult::Yes);
    reboots.SpeedButton2Click();
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_TRUE(prompts.exceptions[0].contains("The Password setting holds a \"/\""))
        << str(prompts.exceptions[0]);
    // The message names the setting and the character but must not show the password itself.
    EXPECT_FALSE(prompts.exceptions[0].contains("with/slash"));
    EXPECT_TRUE(view.enabled.empty()) << "a session was opened";
    EXPECT_TRUE(box->commandLines().empty());
    EXPECT_TRUE(box->webRequests().empty());
    EXPECT_EQ(box->boots(), boots);
}

// Passwords that, in an unquoted wget line, would run commands on the box as root. Their canaries
// are made with what the box's old shell has (echo and a redirection; it has no touch).
class HostilePasswordOnTheBox : public BoxLink,
                                public ::testing::WithParamInterface<const char *> {};

TEST_P(HostilePasswordOnTheBox, ReachesTheWebInterfaceAndRunsNothing) {
    SimBox::Options options;
    options.password = GetParam();
    startBox(options);
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false)) << str(prompts.lastText());
    session->Channel.TelnetString(WebRequest(settings, webpath::Standby), true);
    EXPECT_TRUE(session->Channel.WaitPrompt(20000));
    // The shell runs in "/", so a command in the password would leave its file there.
    EXPECT_FALSE(box->exists("/pwned"));
    EXPECT_FALSE(box->exists("/pwned2"));
    EXPECT_FALSE(box->exists("/pwned3"));
    const auto requests = box->webRequests();
    ASSERT_EQ(requests.size(), 1u) << "the web interface refused the login; the box got: " << [&] {
        std::string all;
        for (const std::string &l : box->commandLines())
            all += l + "\n";
        std::ifstream in(box->controlDir() + "/httpd.log");
        for (std::string l; std::getline(in, l);)
            all += l + "\n";
        return all;
    }();
    EXPECT_EQ(requests[0].query, "command=standby");
    EXPECT_TRUE(box->inStandby());
}

// The box's wget sends the login as written: these reach the web interface as typed.
INSTANTIATE_TEST_SUITE_P(Passwords, HostilePasswordOnTheBox,
                         ::testing::Values("pw;echo x >pwned;", "$(echo x >pwned2)x", "`: >pwned3`",
                                           "it's 'quoted' \"too\"", "a&b|c>d<e", "100% p@ss#word?x",
                                           "with  blanks %41 a@b:c", "%2F%zz"),
                         ::bl::test::namedBy([](const char *password) {
                             return std::string(password);
                         }));

TEST_F(BoxLink, PasswordWithASlashIsRefusedBeforeAnyRequest) {
    SimBox::Options options;
    options.password = "pass/word";
    // Telnet and FTP do accept this password, so the session opens and the refusal below concerns
    // the web request alone.
    startBox(options);
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false)) << str(prompts.lastText());
    // WebRequest is an argument and is evaluated first, so when it throws, TelnetString is not
    // called and no part of the line is sent.
    try {
        session->Channel.TelnetString(WebRequest(settings, webpath::Standby), true);
        ADD_FAILURE() << "a request line was sent";
    } catch (const WebLoginRefused &e) {
        EXPECT_TRUE(e.text().contains("The Password setting holds a \"/\"")) << str(e.text());
        EXPECT_FALSE(e.text().contains("pass/word"));
    }
    EXPECT_TRUE(box->webRequests().empty());
    EXPECT_FALSE(box->inStandby());
}

// A line break, a NUL or another control character in the Login or Password setting: the box's
// login would take the part before it and its shell run the rest as root. Nothing is sent.
struct ControlCase {
    // Becomes part of a file name on the box and of the test's name, so it has to keep to letters,
    // digits and underscores.
    const char *name;
    // A QString holds its length, so a NUL can be the separator; a plain C string would end there.
    QString separator;
    // True puts the separator into the Login setting, false into the Password setting; the other
    // one keeps the box's own value.
    bool inLogin;
};

class ControlCharacterSettings : public BoxLink, public ::testing::WithParamInterface<ControlCase> {
protected:
    // The box's own value with the separator and a command after it that the box's old shell
    // can run (it has no touch); the ";" ends the command before anything the line adds.
    QString hostile(const std::string &boxValue, const std::string &canary) const {
        return qs(boxValue) + GetParam().separator + "echo x >" + qs(canary) + ";";
    }
    bool ftpSessionSeen() const {
        QFile log(qs(box->controlDir()) + "/ftpd.log");
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("session opened");
    }
};

TEST_P(ControlCharacterSettings, NothingIsSentAndNothingRuns) {
    startBox();
    const ControlCase &c = GetParam();
    const std::string canary = std::string("/tmp/pwned_") + c.name;
    const QString setting = c.inLogin ? "Login" : "Password";
    const QString value = hostile(c.inLogin ? box->user() : box->password(), canary);
    const QString login = c.inLogin ? value : qs(box->user());
    const QString password = c.inLogin ? qs(box->password()) : value;
    settings.set(qs(box->ip()), login, password);

    // The session's opening.
    bool opened = false;
    try {
        opened = session->TempDirAndConnect(false);
    } catch (const PlatformError &e) {
        ADD_FAILURE() << "only the FTP login refused the setting: " << str(e.text());
    }
    EXPECT_FALSE(opened);
    // Had the setting reached the box's login, its shell would have run the rest by now: the
    // login ends at the prompt that comes after it.
    EXPECT_FALSE(box->exists(canary)) << "the box ran the rest of the setting";
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
    const QString text = prompts.messages[0].text;
    EXPECT_TRUE(text.startsWith("The " + setting + " setting")) << str(text);
    EXPECT_FALSE(text.contains("echo")) << "the value is never shown";
    EXPECT_EQ(prompts.beeps, std::vector<BeepKind>({BeepKind::Error}));
    EXPECT_FALSE(QFileInfo::exists(temp.path())) << "nothing is prepared either";
    session->TempDirAndConnect(true);
    EXPECT_EQ(view.enabled, std::vector<bool>({true}));

    // The telnet login by itself (the reconnection after a flash) and the FTP login.
    EXPECT_EQ(session->TELNETConnect(), 2);
    EXPECT_FALSE(session->TnCnx1.isConnected() || session->TnCnx1.isConnecting());
    session->IdFTP1.Host = settings.IP();
    session->IdFTP1.Username = login;
    session->IdFTP1.Password = password;
    try {
        session->IdFTP1.Connect();
        ADD_FAILURE() << "the FTP client logged in";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.text(), text);
    }

    // No server of the box heard from the program: the box greets every telnet connection.
    EXPECT_TRUE(lines.isEmpty()) << str(lines.join("|"));
    EXPECT_FALSE(ftpSessionSeen()) << "an FTP connection was made";

    // A web request inside a session whose setting was changed after the opening, with a
    // canary of its own, named without a "/" (which the web login refuses by itself): the shell
    // runs in "/".
    const std::string webCanary = "/pwned_" + std::string(c.name) + "2";
    const QString webValue =
        hostile(c.inLogin ? box->user() : box->password(), webCanary.substr(1));
    settings.set(settings.IP(), qs(box->user()), qs(box->password()));
    ASSERT_TRUE(session->TempDirAndConnect(false)) << str(prompts.lastText());
    {
        SessionCloser closer(*session);
        settings.set(settings.IP(), c.inLogin ? webValue : qs(box->user()),
                     c.inLogin ? qs(box->password()) : webValue);
        EXPECT_THROW(session->Channel.TelnetString(WebRequest(settings, webpath::Standby), true),
                     PlatformError);
        session->Channel.TelnetString("echo done", true);
        EXPECT_TRUE(session->Channel.WaitPrompt(20000));
    }
    EXPECT_TRUE(box->webRequests().empty());

    EXPECT_FALSE(box->exists(canary)) << "the box ran the rest of the setting";
    EXPECT_FALSE(box->exists(webCanary)) << "the box ran the rest of the web request's setting";
}

// The last argument names each test after its case, so a failure reads .../pw_cr and not a bare
// number. Carriage return, line feed and NUL are tried in both settings, the pair of line ends in
// the password alone.
INSTANTIATE_TEST_SUITE_P(Cases, ControlCharacterSettings,
                         ::testing::Values(ControlCase{"pw_cr", "\r", false},
                                           ControlCase{"pw_lf", "\n", false},
                                           ControlCase{"pw_crlf", "\r\n", false},
                                           ControlCase{"pw_nul", QString(QChar(0)), false},
                                           ControlCase{"login_cr", "\r", true},
                                           ControlCase{"login_lf", "\n", true},
                                           ControlCase{"login_nul", QString(QChar(0)), true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoxLink, BoxGoingDownEndsAWaitWithAMessage) {
    startBox();
    // The operation as the sections write it: the closing form always runs, and the default
    // handler shows the error.
    runGuarded(prompts, [&] {
        // Lives inside the guarded block, so the session is closed when the lost connection leaves
        // the block as an exception.
        SessionCloser closer(*session);
        if (!session->TempDirAndConnect(false))
            return;
        // The box goes down once it is inside the command: its marker line has come.
        session->Channel.TelnetString("echo GOING-$((6*7)); read -r x", true);
        // The shell turns $((6*7)) into 42, while the echo of the command still shows the formula.
        // GOING-42 therefore comes from the running command, and the read after it holds the
        // prompt back.
        const auto inside = [&] {
            for (const QString &l : lines)
                if (l.contains("GOING-42"))
                    return true;
            return false;
        };
        // At most 6000 pauses of 10 ms, about a minute, so a box that does not answer still ends
        // the test.
        for (int i = 0; i < 6000 && !inside(); ++i) {
            pump.pause(10);
            pump.runOnce();
        }
        ASSERT_TRUE(inside()) << "the box never ran the command";
        bool rebooted = false;
        // Sends the box down from the message loop of the wait below, because the test's own code
        // is blocked there. The hook runs on each pass, so the flag keeps it to one reboot.
        pump.onRun = [&](int) {
            if (!rebooted) {
                rebooted = true;
                box->reboot();
            }
        };
        session->Channel.WaitPrompt(0);
        ADD_FAILURE() << "the prompt came from a box that went down";
    });
    pump.onRun = nullptr;
    ASSERT_EQ(prompts.exceptions.size(), 1);
    // The user sees the standard text of the lost connection, with nothing added by the guard.
    EXPECT_EQ(prompts.exceptions[0], ConnectionLost().text());
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));
    EXPECT_FALSE(QDir(temp.path()).exists());
}

TEST_F(BoxLink, HardRebootStartsTheRebootTool) {
    startBox();
    ReadingPrompts reading;
    const int boots = hardReboot(reading);
    EXPECT_TRUE(reading.exceptions.isEmpty()) << str(reading.exceptions.join("|"));
    ASSERT_EQ(reading.messages.size(), 2u);
    EXPECT_EQ(reading.messages[1].text, "T145");
    EXPECT_TRUE(box->waitForReboot(boots));
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));
}

// The old box's login starts the shell in root's home folder, not in "/": the reboot tool is
// started by its full path.
TEST_F(BoxLink, HardRebootFromRootsHomeFolder) {
    SimBox::Options options;
    options.home = "/root";
    startBox(options);
    ReadingPrompts reading;
    const int boots = hardReboot(reading);
    EXPECT_TRUE(reading.exceptions.isEmpty()) << str(reading.exceptions.join("|"));
    EXPECT_TRUE(box->waitForReboot(boots)) << "the reboot tool did not run";
}

// A link named like a payload inside the session's folder: the payload is not written through
// it, the user is told, and nothing reaches the box.
TEST_F(BoxLink, HardRebootNeverWritesItsToolThroughALink) {
    startBox();
    // The file the link points to lies outside the session's folder, so a change to it can come
    // only from following the link.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    // Planted once the session is open, just before the tool is written.
    class PlantingView : public test::RecordingView {
    public:
        std::function<void()> plant;
        // The window is disabled when an opening has succeeded. That is the moment when the
        // session's folder exists and the payload has not been written, so the link can be put in
        // its way.
        void setMainWindowEnabled(bool on) override {
            RecordingView::setMainWindowEnabled(on);
            if (!on && plant)
                plant();
        }
    } planting;
    planting.plant = [&] {
        // The link takes the local name of payload "2", dt.2, so that writing the tool would go
        // through it to the other file.
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                            QFile::encodeName(temp.file("dt.2")).constData()),
                  0);
    };
    Session own(settings, temp, prompts, texts, planting, pump);
    Reboots reboots(own, prompts, texts, settings,
                    [](const QString &) { return QByteArray("#!/bin/sh\necho reboot\n"); });
    const int boots = box->boots();
    prompts.answers.push_back(MsgResult::Yes);
    reboots.SpeedButton1Click();
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.lastText());
    // The error gives the full path, so the user can find what is in the way.
    EXPECT_TRUE(prompts.exceptions[0].contains(temp.file("dt.2"))) << str(prompts.exceptions[0]);
    EXPECT_TRUE(prompts.exceptions[0].contains("such as a link")) << str(prompts.exceptions[0]);
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Read after the session has closed, so it also shows that removing the folder took away the
    // link and not the content behind it.
    EXPECT_EQ(f.readAll(), "precious");
    EXPECT_FALSE(box->exists("/tmp/rb"));
    // The tool was neither delivered nor started: no reboot was counted and the box is still up.
    EXPECT_EQ(box->boots(), boots);
    EXPECT_EQ(box->state(), "up");
    EXPECT_EQ(planting.enabled, std::vector<bool>({false, true}));
    EXPECT_FALSE(QFileInfo::exists(temp.path()));
}

TEST_F(BoxLink, LostFtpConnectionEndsAnUpload) {
    startBox();
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    // The server cuts the connection after a quarter of the 400000 bytes, well inside the upload.
    box->dropFtpAfterBytes(100000);
    writeLocal("img", QByteArray(400000, 'i'));
    // Progress is reported only for a transfer that asks for it, and the total has to be set
    // beside the switch for percentages to be worked out.
    session->FtpProgressOn = true;
    session->TransferTotal = 400000;
    // An upload that breaks off must throw; a quiet return would let the caller go on with a
    // partial image on the box.
    EXPECT_THROW(session->IdFTP1.Put(temp.file("img"), "tmp/img"), PlatformError);
    // Switched off by hand, as the exception passed over whatever would have followed the upload.
    session->FtpProgressOn = false;
    EXPECT_FALSE(view.flashPercents.empty());
    EXPECT_FALSE(session->FtpConnected) << "the disconnected event was raised";
    // How much arrived before the cut can vary, so only the upper bound is checked.
    EXPECT_LT(QByteArray::fromStdString(box->readFile("/tmp/img")).size(), 400000);
}

// ---- the box shell: the exit status of a command line, the sliced wait of a long command and
// its end, the answers behind markers, the free space, and the bounded wait.

class BoxShellTest : public BoxLink {
protected:
    // The box's old userland, or today's BusyBox (for sleep).
    void start(bool oldUserland = true) {
        SimBox::Options options;
        options.oldUserland = oldUserland;
        startBox(options);
        ASSERT_TRUE(session->TempDirAndConnect(false)) << str(prompts.lastText());
        shell = std::make_unique<BoxShell>(*session);
        shell->PromptMs = 5000;
    }
    void TearDown() override {
        if (session)
            session->TempDirAndConnect(true);
    }
    // The last command line the box's shell got (its log puts the time in front).
    QString lastCommand() const {
        const std::string line = box->commandLines().back();
        return qs(line.substr(line.find(' ') + 1));
    }
    // The shell takes a command again and answers it.
    void expectShellUsable() { EXPECT_EQ(shell->RunStatus("true"), 0) << str(lines.join("|")); }

    std::unique_ptr<BoxShell> shell;
};

// A command line several times as wide as the terminal (and within the shell's line length):
// the box echoes it in pieces.
QString longTest() {
    QString line = QStringLiteral("test -d /hdd");
    for (int i = 0; i < 12; ++i)
        line += QStringLiteral(" && test -d /var/tuxbox/config/enigma");
    return line;
}

struct StatusCase {
    const char *name;
    QString command;
    int status;
};

void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.name;
}

class CheckedStatus : public BoxShellTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CheckedStatus, GivesTheCommandsExitStatus) {
    start();
    EXPECT_EQ(shell->RunChecked(GetParam().command, StatusWait{5000, 1, {}}), GetParam().status)
        << str(lines.join("|"));
    // One line: the command in braces with its output dropped, then the echo of the status.
    const QString sent = lastCommand();
    EXPECT_TRUE(sent.startsWith(QStringLiteral("{ ") + GetParam().command +
                                QStringLiteral("; } >/dev/null 2>&1; echo \"@R\"\"C")))
        << str(sent);
    EXPECT_TRUE(sent.endsWith(QStringLiteral("=$?\""))) << str(sent);
    EXPECT_EQ(shell->RunOk(GetParam().command), GetParam().status == 0);
    EXPECT_EQ(session->Channel.CaptureDuLine, 0);
    expectShellUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CheckedStatus,
    ::testing::Values(StatusCase{"True", "true", 0}, StatusCase{"False", "false", 1},
                      StatusCase{"ExitSeven", "sh -c 'exit 7'", 7},
                      StatusCase{"MissingFolder", "cd /no/such/folder", 2},
                      // Output that holds the prompt and a status line of its own is dropped.
                      StatusCase{"OutputLikeTheAnswer", "echo 'BL> @RC1=0'; false", 1},
                      StatusCase{"ErrorOutput", "ls /no/such/file", 1},
                      StatusCase{"WrappedLongLine", longTest(), 0},
                      StatusCase{"WrappedLongLineFailing", longTest() + " && test -d /nothing", 1}),
    bl::test::namedBy([](const StatusCase &c) { return c.name; }));

TEST_F(BoxShellTest, SlicedWaitMovesOnPerSliceAndEndsWithTheStatus) {
    start(false);
    int slices = 0;
    const auto status =
        shell->RunChecked("sleep 1; sh -c 'exit 3'", StatusWait{200, 100, [&] { ++slices; }});
    EXPECT_EQ(status, 3);
    // One second of 0.2-second waits: several pass without the prompt, not all hundred.
    EXPECT_GE(slices, 3);
    EXPECT_LT(slices, 100);
    expectShellUsable();
}

TEST_F(BoxShellTest, SlicedWaitThatRunsOutInterruptsTheCommand) {
    start(false);
    int slices = 0;
    QElapsedTimer clock;
    clock.start();
    const auto status = shell->RunChecked("sleep 30", StatusWait{200, 3, [&] { ++slices; }});
    EXPECT_FALSE(status) << *status << " " << str(lines.join("|"));
    EXPECT_EQ(slices, 3);
    EXPECT_LT(clock.elapsed(), 10000) << "the wait is bounded";
    EXPECT_EQ(session->Channel.CaptureDuLine, 0);
    // Ctrl-C ended the sleep: the shell answers at once.
    QElapsedTimer usable;
    usable.start();
    expectShellUsable();
    EXPECT_LT(usable.elapsed(), 5000);
}

TEST_F(BoxShellTest, MarkerAnswerGivesTheAnswerLineOrTheMarkerAlone) {
    start();
    const QString marker = QStringLiteral("@XY=");
    const QString answer = shell->MarkerAnswer(MarkerEcho(marker, QStringLiteral("a b $((6*7))")),
                                               marker, QStringLiteral("echo"));
    EXPECT_EQ(answer.trimmed(), QStringLiteral("@XY=a b 42")) << str(lines.join("|"));
    // The line as the box got it spells the marker split, so its echo could not be taken.
    EXPECT_EQ(lastCommand(), QStringLiteral("echo \"@X\"\"Y=a b $((6*7))\""));
    // A command that prints no such line: the prompt ends the capture, the marker stays.
    EXPECT_EQ(shell->MarkerAnswer(QStringLiteral("true"), marker, QStringLiteral("true")), marker);
    EXPECT_TRUE(session->Channel.DuLine.isEmpty());
}

TEST_F(BoxShellTest, WaitsThatRunOutRaiseBoxTimeoutNamingWhatWasAwaited) {
    start(false);
    shell->PromptMs = 500;
    try {
        shell->MarkerAnswer(QStringLiteral("sleep 3; ") + MarkerEcho("@XY=", "late"),
                            "@XY=", QStringLiteral("the late answer"));
        ADD_FAILURE() << "the wait did not run out";
    } catch (const BoxTimeout &e) {
        EXPECT_EQ(e.text(), QStringLiteral("The box did not answer in time (the late answer)."));
    }
    // The capture is off again: the next lines go to the mode the next command switches on.
    EXPECT_EQ(session->Channel.CaptureDuLine, 0);
    EXPECT_TRUE(session->Channel.WaitPrompt(5000));
    shell->PromptMs = 5000;
    expectShellUsable();
}

TEST_F(BoxShellTest, FreeSpaceOfAMountPointFromDf) {
    start();
    const std::optional<long long> hdd = shell->FreeSpaceKb(QStringLiteral("/hdd"));
    ASSERT_TRUE(hdd);
    EXPECT_GT(*hdd, 0);
    // Not mounted, and a part of a mount point's name: no line of df is its.
    EXPECT_FALSE(shell->FreeSpaceKb(QStringLiteral("/mnt/usb")));
    EXPECT_FALSE(shell->FreeSpaceKb(QStringLiteral("/hd")));
    EXPECT_EQ(session->Channel.DfState, 0);
    expectShellUsable();
}

} // namespace
