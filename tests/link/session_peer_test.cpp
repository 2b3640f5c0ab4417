// The session, the command channel and the hard reboot against real peers on one loopback
// address: BusyBox telnetd (login script, BusyBox ash) and pyftpdlib, both showing the same
// folder as the box's root.
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "link/PayloadDelivery.h"
#include "link/Reboots.h"
#include "link/Session.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/link/support/Peers.h"
#include "tests/support/NeedsRoot.h"
#include "tests/support/ScriptedPrompts.h"
#include "widgets/SharedDialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bl;
using bl::test::FtpPeer;

namespace {

// The real pump, counting its pauses.
class CountedQtPump : public QtEventPump {
public:
    // Starts at zero for each test, since gtest builds a new fixture object per test. The login
    // tests compare it with 200 to tell a wait that ended early from one that ran its full length.
    int pauses = 0;
    void pause(int ms) override {
        ++pauses;
        QtEventPump::pause(ms);
    }
};

// Prompts whose information boxes stay open until a condition holds (as a person reading them
// would keep the message loop running), at most 10 s.
class WaitingPrompts : public test::ScriptedPrompts {
public:
    // Empty by default, which makes information boxes return at once; the hard reboot test sets it
    // to the appearance of the tool's mark file.
    std::function<bool()> holdUntil;
    MsgResult message(MsgKind kind, const QString &text, MsgButtons buttons,
                      const QString &caption) override {
        // Questions and errors skip the hold and go straight to the scripted answer.
        if (holdUntil && kind == MsgKind::Information) {
            const QDeadlineTimer deadline(10000);
            // Short sleeps between passes of the event loop keep sockets and timers served while
            // the box is "open". When the deadline passes first, the box simply closes without
            // failing anything, so the test itself must check the condition afterwards.
            while (!holdUntil() && !deadline.hasExpired()) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
        }
        return ScriptedPrompts::message(kind, text, buttons, caption);
    }
};

std::string str(const QString &s) {
    return s.toStdString();
}

// Runs the event loop until the condition holds, at most the bound (a loaded machine is slow, a
// fault must still end the test).
bool pumpUntil(const std::function<bool()> &holds, int boundMs = 10000) {
    const QDeadlineTimer deadline(boundMs);
    // The condition is asked first, so one that already holds returns without a single pass of the
    // event loop.
    while (!holds() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    // Asked once more instead of reporting the deadline, so that a condition met during the last
    // pass still counts.
    return holds();
}

// A file that cannot be opened reads as empty, the same as an empty one. Callers must therefore
// compare with content that is not empty, or the check could pass on a missing file.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MiniBox : public ::testing::Test {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(test::peersUnavailable().isEmpty(), test::peersUnavailable().toStdString());
        for (int n : {33, 34, 37, 117, 145, 166, 167, 168})
            texts.setText(n, QStringLiteral("T%1").arg(n));
        address = std::make_unique<test::LoopbackAddress>();
        ftpPeer = std::make_unique<FtpPeer>(FtpPeer::Kind::PyFtpdLib, address->ip());
        QDir(ftpPeer->root()).mkpath("tmp");
        startTelnet(ftpPeer->password());
        settings.set(address->ip(), "root", ftpPeer->password());
        ASSERT_TRUE(temp.Prepare(tempBase.path())) << temp.problem().toStdString();
        session = std::make_unique<Session>(settings, temp, prompts, texts, view, pump);
        session->setWaitProgress(&wait);
        session->Channel.setLineObserver([this](const QString &l) { lines << l; });
    }
    void startTelnet(const QString &password, bool boxTmp = false) {
        telnetPeer.reset(); // the port must be free for the new one
        telnetPeer = std::make_unique<test::TelnetPeer>(address->ip(), ftpPeer->root(), "root",
                                                        password, boxTmp);
    }
    QString root() const { return ftpPeer->root(); }

    LocaleTable texts;
    WaitingPrompts prompts;
    QTemporaryDir tempBase;
    TempFolder temp{texts, prompts};
    FixedConnection settings{"", "", ""};
    test::RecordingView view;
    CountedQtPump pump;
    TWAITform wait;
    std::unique_ptr<test::LoopbackAddress> address;
    std::unique_ptr<FtpPeer> ftpPeer;
    std::unique_ptr<test::TelnetPeer> telnetPeer;
    // Declared after the peers and the objects it was built from, so it is destroyed before them.
    std::unique_ptr<Session> session;
    QStringList lines;
};

// The same method opens with false and closes with true. The test follows one session through
// both, and checks that the folder, the window, the FTP state and the telnet connection all go
// back.
TEST_F(MiniBox, SessionOpensAndCloses) {
    ASSERT_TRUE(session->TempDirAndConnect(false)) << prompts.lastText().toStdString();
    EXPECT_TRUE(QDir(temp.path()).exists());
    // One entry per switch of the main window: a lone false means it was disabled once and not yet
    // enabled again.
    EXPECT_EQ(view.enabled, std::vector<bool>({false}));
    EXPECT_TRUE(session->FtpConnected);
    EXPECT_TRUE(session->TnCnx1.isConnected());
    EXPECT_TRUE(prompts.messages.empty());

    // The shell joins the quoted pieces, so "hello" appears in the output but not in the echo of
    // the typed command. A match therefore proves that the command ran. The line keeps the
    // carriage return of the terminal.
    session->Channel.TelnetString("echo he''llo", true);
    EXPECT_TRUE(session->Channel.WaitPrompt(0));
    EXPECT_TRUE(lines.contains("hello\r")) << lines.join("|").toStdString();

    QFile local(temp.file("x"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("payload");
    local.close();
    // The relative remote name is resolved from the FTP login folder, which is the peer's root.
    session->IdFTP1.Put(temp.file("x"), "tmp/x");
    EXPECT_EQ(readAll(root() + "/tmp/x"), "payload");

    // A successful close returns false as well, so the result tells whether a session is open, not
    // whether the call worked.
    EXPECT_FALSE(session->TempDirAndConnect(true));
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));
    EXPECT_FALSE(session->FtpConnected);
    // The telnet side finishes closing through the event loop, so its state is polled instead of
    // checked once.
    EXPECT_TRUE(pumpUntil([&] { return !session->TnCnx1.isConnected(); }))
        << "the telnet connection stays open";
}

// The second loopback address has no peer behind it, so the telnet connection itself fails. That
// is result 1; a refused login is result 2 and adds the T34 line to the message.
TEST_F(MiniBox, UnreachableAddressGivesResultOne) {
    test::LoopbackAddress nobody;
    settings.set(nobody.ip(), "root", ftpPeer->password());
    EXPECT_FALSE(session->TempDirAndConnect(false));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
    EXPECT_EQ(prompts.messages[0].text, "T33 " + nobody.ip() + "\rT37");
    EXPECT_EQ(prompts.beeps, std::vector<BeepKind>({BeepKind::Error}));
    EXPECT_TRUE(view.enabled.empty()) << "the window was never disabled";
    EXPECT_EQ(session->TELNETConnect(), 1);

    // Closing is also right after a failed opening: it enables the window and leaves no folder.
    // The record then holds a single true, with no false before it.
    session->TempDirAndConnect(true);
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({true}));
}

TEST_F(MiniBox, WrongPasswordGivesResultTwoAtOnce) {
    settings.set(address->ip(), "root", "wrong one");
    EXPECT_EQ(session->TELNETConnect(), 2);
    // A login wait that runs to its end takes 200 pauses, so a smaller count shows it stopped on
    // the box's reply.
    EXPECT_LT(pump.pauses, 200) << "the \"incorrect\" line ends the wait";
    EXPECT_FALSE(session->Channel.LoginActive);

    EXPECT_FALSE(session->TempDirAndConnect(false));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "T33 " + address->ip() + "\rT34\rT37");
    EXPECT_FALSE(prompts.messages[0].text.contains("wrong one"));
    session->TempDirAndConnect(true);
}

// The telnet peer takes the new password and the FTP peer still wants the old one. The opening
// gets past telnet and fails at FTP, which is the point where a telnet connection could be left
// behind.
TEST_F(MiniBox, FtpFailureInTheOpeningLeavesNothingOpen) {
    startTelnet("telnet only");
    settings.set(address->ip(), "root", "telnet only");
    try {
        const bool opened = session->TempDirAndConnect(false);
        FAIL() << "no FTP error; opened: " << opened << " " << prompts.lastText().toStdString();
    } catch (const FtpError &e) {
        // 530 is the FTP reply for a login that was not accepted.
        EXPECT_EQ(e.code(), 530);
    }
    EXPECT_TRUE(view.enabled.empty());
    EXPECT_FALSE(session->FtpConnected);
    EXPECT_TRUE(pumpUntil([&] { return !session->TnCnx1.isConnected(); }))
        << "the telnet connection stays open";
    session->TempDirAndConnect(true);
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({true}));
}

TEST_F(MiniBox, CaptureModesOnARealShell) {
    QDir(root()).mkpath("hdd/image/1/etc");
    QFile f(root() + "/hdd/image/1/etc/rcS");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 20000 bytes are about 19.5 blocks of 1 KiB, so du has to report at least 20 for the folder.
    f.write(QByteArray(20000, 'x'));
    f.close();
    ASSERT_TRUE(session->TempDirAndConnect(false));
    CommandChannel &ch = session->Channel;

    // Without the echo of the command: a loaded machine may split the echo into two pieces, and a
    // piece without its "-s" would be taken for the answer (unit tests cover the echo).
    ch.TelnetString("stty -echo", true);
    ASSERT_TRUE(ch.WaitPrompt(10000));
    // DuLine goes in with the folder name and comes back with the answer. Both fields are set
    // before the command is sent, so that a fast answer cannot arrive before the capture is on.
    ch.DuLine = "hdd/image/1";
    ch.CaptureDuLine = 1;
    ch.TelnetString("du -s hdd/image/1", true);
    ch.WaitWhile([&] { return ch.CaptureDuLine > 0; });
    EXPECT_GE(Clean_StrToInt(ch.DuLine), 20) << ch.DuLine.toStdString();
    // An "-s" would mean that the echoed command had been taken for the answer.
    EXPECT_FALSE(ch.DuLine.contains("-s"));

    // Cleared first, so that the 1 expected below can come only from this probe of a path the
    // peer's folder does not have.
    ch.NoSuchFile = 0;
    ch.LsProbe = 1;
    ch.TelnetString("ls /dev/scsi/host0/bus0/target0/lun0/disc", true);
    ch.WaitWhile([&] { return ch.LsProbe > 0; });
    EXPECT_EQ(ch.NoSuchFile, 1);

    // The archive goes to ../../img, which from hdd/image/1 is hdd/img, outside the folder being
    // packed, so tar does not meet its own output. The final cd goes back up the three levels and,
    // after a semicolon, runs even when tar fails.
    ch.TarMode = 1;
    ch.TelnetString("cd hdd/image/1 && tar -cvf ../../img .; cd ../../..", true);
    ch.WaitWhile([&] { return ch.TarMode > 0; });
    // tar's last line names rcS (a piece of it, should the line arrive in two packets).
    EXPECT_FALSE(wait.LBL1->text().isEmpty());
    // Accepts "r", "rc" or "rcS". An empty text is a prefix of anything, which is why it is ruled
    // out first.
    EXPECT_TRUE(QString("rcS").startsWith(wait.LBL1->text())) << str(wait.LBL1->text());
    EXPECT_TRUE(QFile::exists(root() + "/hdd/img"));
    session->TempDirAndConnect(true);
}

TEST_F(MiniBox, DroppedConnectionEndsTheWaitWithAMessage) {
    ASSERT_TRUE(session->TempDirAndConnect(false));
    // Leaving the login shell makes the box end the connection while the program still waits for a
    // prompt.
    session->Channel.TelnetString("exit", true);
    try {
        session->Channel.WaitPrompt(0);
        FAIL() << "the wait outlived the connection";
    } catch (const ConnectionLost &e) {
        EXPECT_FALSE(e.text().isEmpty());
    }
    // After the loss, sending fails with the same exception as waiting, so a section cannot go on
    // by accident.
    EXPECT_THROW(session->Channel.TelnetString("ls", true), ConnectionLost);
    session->TempDirAndConnect(true);
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));

    // A capture wait ends the same way when the box closes the connection.
    ASSERT_TRUE(session->TempDirAndConnect(false));
    // The wait below lasts while the step is 1, and the test expects the lost connection to end
    // it, not a change of the step.
    session->Channel.BackupStep = 1;
    session->Channel.TelnetString("exit", true);
    EXPECT_THROW(session->Channel.WaitWhile([&] { return session->Channel.BackupStep == 1; }),
                 ConnectionLost);
    session->TempDirAndConnect(true);
}

TEST_F(MiniBox, RemoteListing) {
    QDir(root()).mkpath("var/etc");
    QDir(root()).mkpath("var/tuxbox/config/enigma");
    for (const char *name : {"satellites.xml", "timezone.xml"}) {
        QFile f(root() + "/var/etc/" + name);
        // Opening for writing is enough to create the file; it stays empty, as the listing needs
        // names only.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(session->TempDirAndConnect(false));
    // A working folder other than the listed ones, so that the checks below show that listing
    // leaves it as it was.
    session->IdFTP1.ChangeDir("/var");
    session->GetRemoteDirLIST("/var/etc/");
    QStringList names = session->RemoteList;
    // The server's order is not part of the contract.
    names.sort();
    EXPECT_EQ(names, QStringList({"satellites.xml", "timezone.xml"}));
    EXPECT_EQ(session->IdFTP1.RetrieveCurrentDir(), "/var");

    // A missing folder gives an empty list and no exception, and the names of the previous listing
    // are gone. The existing but empty folder further down gives the same, so callers cannot tell
    // the two apart.
    session->GetRemoteDirLIST("/var/missing/");
    EXPECT_TRUE(session->RemoteList.isEmpty());
    EXPECT_EQ(session->IdFTP1.RetrieveCurrentDir(), "/var");

    session->GetRemoteDirLIST("/var/tuxbox/config/enigma/");
    EXPECT_TRUE(session->RemoteList.isEmpty());
    session->TempDirAndConnect(true);
}

// The reboot tool of the on-box tools stands in as a script that leaves a mark.
QByteArray placeholderRb() {
    return "#!/bin/sh\necho rebooting > \"$(dirname \"$0\")/rb.ran\"\n";
}

TEST_F(MiniBox, HardRebootDeliversAndStartsTheRebootTool) {
    startTelnet(ftpPeer->password(), true); // the tool runs as /tmp/rb
    Reboots reboots(*session, prompts, texts, settings, [](const QString &name) {
        return name == "2" ? placeholderRb() : QByteArray();
    });
    const QString mark = root() + "/tmp/rb.ran";
    prompts.holdUntil = [&] { return QFile::exists(mark); };
    prompts.answers.push_back(MsgResult::Yes);
    reboots.SpeedButton1Click();

    EXPECT_TRUE(prompts.exceptions.isEmpty()) << prompts.exceptions.join("|").toStdString();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].text, "T166");
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(prompts.messages[1].text, "T145");
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Information);
    EXPECT_EQ(prompts.beeps, std::vector<BeepKind>({BeepKind::Default}));
    EXPECT_TRUE(QFile::exists(mark)) << "/tmp/rb did not run";
    EXPECT_EQ(readAll(root() + "/tmp/rb"), placeholderRb());
    struct stat st {};
    ASSERT_EQ(::stat((root() + "/tmp/rb").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));
}

// With both questions answered No nothing asks for a payload, so an empty source is enough here.
TEST_F(MiniBox, RebootAnsweredNoDoesNothing) {
    Reboots reboots(*session, prompts, texts, settings, {});
    prompts.answers = {MsgResult::No, MsgResult::No};
    reboots.SpeedButton1Click();
    reboots.SpeedButton2Click();
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(view.enabled.empty()) << "no session was opened";
    EXPECT_FALSE(QDir(temp.path()).exists());
}

// Empty bytes stand for a payload that cannot be found. The session is already open by then, so
// the error has to reach the user and the session still has to be closed, which the false and true
// of the window show.
TEST_F(MiniBox, HardRebootWithoutThePayloadClosesAndReports) {
    Reboots reboots(*session, prompts, texts, settings,
                    [](const QString &) { return QByteArray(); });
    prompts.answers.push_back(MsgResult::Yes);
    reboots.SpeedButton1Click();
    ASSERT_EQ(prompts.exceptions.size(), 1);
    EXPECT_TRUE(prompts.exceptions[0].contains("\"2\""));
    EXPECT_EQ(view.enabled, std::vector<bool>({false, true}));
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_FALSE(QFile::exists(root() + "/tmp/rb"));
}

// The method is called directly, not through the button, so its exception arrives here. Refusing
// must not close the session that is already open, since that belongs to the caller.
TEST_F(MiniBox, RebootRefusesWhileAnotherSessionIsOpen) {
    ASSERT_TRUE(session->TempDirAndConnect(false));
    Reboots reboots(*session, prompts, texts, settings,
                    [](const QString &) { return placeholderRb(); });
    try {
        reboots.RIAVVIASOFT();
        FAIL();
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.text(), "Already connected.");
    }
    EXPECT_TRUE(session->FtpConnected) << "the caller's session stays as it was";
    EXPECT_TRUE(session->TnCnx1.isConnected());
    EXPECT_TRUE(QDir(temp.path()).exists());
    // A command that does nothing, sent to show that the open channel still answers after the
    // refusal.
    session->Channel.TelnetString("true", true);
    EXPECT_TRUE(session->Channel.WaitPrompt(5000));
    session->TempDirAndConnect(true);
}

} // namespace
