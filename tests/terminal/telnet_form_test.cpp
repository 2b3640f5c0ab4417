// The Rapidterm window: its layout, opening and closing, the auto-login on received packets,
// the command buttons and the keys typed to the window.
#include "app/terminal/TTelnetForm.h"
#include "tests/terminal/FakeTransport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using bl::TTelnetForm;

namespace {

class TelnetForm : public ::testing::Test {
protected:
    // Members are built in declaration order, so settings and fake have to stand before form,
    // whose initialiser uses both. The form takes ownership of the fake, and it reads settings
    // again later, so settings must outlive it.
    TelnetForm()
        : settings(QStringLiteral("192.0.2.7"), QStringLiteral("root"), QStringLiteral("s3cret")),
          fake(new FakeTransport), form(settings, nullptr, std::unique_ptr<FakeTransport>(fake)) {}

    // Opened at the address with a start folder, the connection banner sent.
    void open(const QString &startDir = QStringLiteral("/")) {
        form.openAt(settings.IP(), startDir);
        // Empties the record of sent bytes, so that a test's first takeSent holds only the answers
        // to its own packets.
        fake->takeSent();
    }

    QString screen() const {
        QString s;
        for (int r = 0; r < bl::TTnEmulVT::Rows; ++r)
            s += form.TnEmulVT1->rowText(r) + '\n';
        for (int i = 0; i < form.TnEmulVT1->scrollbackCount(); ++i)
            s += form.TnEmulVT1->scrollbackText(i) + '\n';
        return s;
    }

    bl::FixedConnection settings;
    FakeTransport *fake;
    TTelnetForm form;
};

TEST_F(TelnetForm, WindowLayout) {
    EXPECT_EQ(form.objectName(), "TelnetForm");
    EXPECT_EQ(form.windowTitle(), "Rapidterm Window");
    EXPECT_EQ(form.size(), QSize(680, 414));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()); // fixed border
    EXPECT_FALSE(form.isVisible());                    // hidden until opened
    EXPECT_TRUE(form.windowFlags() & Qt::Window);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    ASSERT_EQ(form.findChild<bl::TTnEmulVT *>("TnEmulVT1"), form.TnEmulVT1);
    EXPECT_EQ(form.TnEmulVT1->geometry(), QRect(0, 0, 680, 391));
    EXPECT_EQ(form.TnEmulVT1->rowText(0), "Rapidterm");
    auto *panel = form.findChild<QFrame *>("Panel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(0, 391, 680, 23));

    const char *captions[] = {"ls", "ls -lsa",  "chmod 755", "cat .version", "clear",
                              "ps", "ifconfig", "df",        "du",           "free"};
    // Ten buttons of 68 pixels fill the 680 of the panel exactly; names count from 1, positions
    // from 0.
    for (int i = 0; i < 10; ++i) {
        auto *b = panel->findChild<QToolButton *>(QStringLiteral("SpeedButton%1").arg(i + 1));
        ASSERT_NE(b, nullptr) << i + 1;
        EXPECT_EQ(b->text(), captions[i]);
        EXPECT_EQ(b->size(), QSize(68, 22));
        EXPECT_EQ(b->x(), i * 68) << i + 1;
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus); // typing stays with the terminal
    }
}

TEST_F(TelnetForm, OpeningConnectsAndClosingDisconnects) {
    bl::SBrapidtermClick(form, settings);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(fake->hosts, QStringList{"192.0.2.7"});
    EXPECT_EQ(form.TnEmulVT1->host(), "192.0.2.7");
    EXPECT_EQ(form.StartDir, "/");
    EXPECT_FALSE(form.AutoLoginDone);
    EXPECT_EQ(form.TnEmulVT1->rowText(0), "Connecting to '192.0.2.7'");
    EXPECT_TRUE(form.TnEmulVT1->isConnected());

    fake->deliver("dreambox login: ");
    fake->deliver("~ > ");
    EXPECT_TRUE(form.AutoLoginDone);

    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(fake->closes, 1);
    EXPECT_FALSE(form.TnEmulVT1->isConnected());

    // Opening again connects again, with a fresh auto-login and the new folder.
    settings.set(QStringLiteral("192.0.2.8"), QStringLiteral("root"), QStringLiteral("s3cret"));
    bl::TelnetHereSBClick(form, settings, QStringLiteral("/hdd/image/2"));
    EXPECT_EQ(fake->hosts, (QStringList{"192.0.2.7", "192.0.2.8"}));
    EXPECT_FALSE(form.AutoLoginDone);
    // Drops what is still recorded from the first session, so the next check sees the cd line
    // alone.
    fake->takeSent();
    fake->deliver("~ > ");
    EXPECT_EQ(fake->takeSent(), "cd /hdd/image/2\r");
    EXPECT_TRUE(form.AutoLoginDone);
}

TEST_F(TelnetForm, OpeningWithoutAnAddressLeavesTheScreen) {
    // With an empty address the window still opens, but the transport is not asked to connect and
    // the start banner stays in row 0.
    form.openAt(QString(), QStringLiteral("/"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(fake->hosts.isEmpty());
    EXPECT_EQ(form.TnEmulVT1->rowText(0), "Rapidterm");
    EXPECT_FALSE(form.TnEmulVT1->isConnected());
}

TEST_F(TelnetForm, OpeningAShownWindowKeepsItsSession) {
    open();
    bl::TelnetHereSBClick(form, settings, QStringLiteral("/hdd/image/0"));
    // A visible window keeps its connection: still one connect and no close, although a different
    // folder was asked for.
    EXPECT_EQ(fake->hosts.size(), 1);
    EXPECT_EQ(fake->closes, 0);
    EXPECT_TRUE(form.TnEmulVT1->isConnected());
}

// Scripted packets and what the auto-login answers to each.
struct Exchange {
    QByteArray packet;
    QByteArray answer;
};

void play(FakeTransport &fake, const std::vector<Exchange> &script) {
    for (size_t i = 0; i < script.size(); ++i) {
        // takeSent empties the record, so each answer is tied to its own packet and a reply too
        // many fails at that index. There is no waiting: the form answers before deliver returns.
        fake.deliver(script[i].packet);
        EXPECT_EQ(fake.takeSent(), script[i].answer)
            << "packet " << i << ": " << script[i].packet.constData();
    }
}

TEST_F(TelnetForm, AutoLoginAnswersThePromptsAndChangesFolder) {
    open();
    play(*fake, {
                    {"\r\nBoxOS 1.0\r\n", ""},
                    {"dreambox login: ", "root\r"},
                    {"root\r\n", ""},
                    {"Password: ", "s3cret\r"},
                    {"\r\n\r\nBusyBox v1.35 built-in shell (ash)\r\n\r\n", ""},
                    {"~ > ", "cd /\r"}, // the prompt at the end of a packet, without LF
                });
    EXPECT_TRUE(form.AutoLoginDone);
    // Done: nothing more is answered.
    play(*fake, {{"cd /\r\n~ > ", ""}, {"dreambox login: ", ""}, {"Password: ", ""}});
    // Nothing of the password on the screen.
    EXPECT_FALSE(screen().contains("s3cret"));
}

TEST_F(TelnetForm, ARefusedLoginIsAnsweredAgain) {
    open();
    // The capital L keeps "Login incorrect" itself from counting as a login prompt: the packet
    // that holds only that line gets no answer, the one that goes on to "login: " gets exactly
    // one. A third attempt is answered like the first.
    play(*fake, {
                    {"dreambox login: ", "root\r"},
                    {"Password: ", "s3cret\r"},
                    {"\r\nLogin incorrect\r\ndreambox login: ", "root\r"},
                    {"Password: ", "s3cret\r"},
                    {"\r\nLogin incorrect\r\n", ""},
                    {"dreambox login: ", "root\r"},
                    {"Password: ", "s3cret\r"},
                    {"\r\n~ > ", "cd /\r"},
                });
    EXPECT_TRUE(form.AutoLoginDone);
}

TEST_F(TelnetForm, EveryPieceOfAPacketIsExamined) {
    open(QStringLiteral("/hdd/image/2"));
    // All three tests on each piece, in order; the pieces after the prompt still count.
    fake->deliver("motd\r\n~ > \r\ndreambox login: \n\nPassword:");
    // The cut gives "motd\r", "~ > \r", "dreambox login: " and "Password:", the second of the two
    // adjoining LFs being skipped. The prompt in the second piece sets AutoLoginDone, yet the two
    // pieces after it are still answered, so the flag stops later packets, not the rest of this
    // one.
    EXPECT_EQ(fake->takeSent(), "cd /hdd/image/2\rroot\rs3cret\r");
    EXPECT_TRUE(form.AutoLoginDone);
}

TEST_F(TelnetForm, OnePieceCanHoldSeveralPrompts) {
    open();
    // The bare words are enough, without colons, and one match does not end the tests on a piece:
    // name, password and cd line all go out.
    fake->deliver("login Password ~ > ");
    EXPECT_EQ(fake->takeSent(), "root\rs3cret\rcd /\r");
}

TEST_F(TelnetForm, EachPacketByItselfUpToItsFirstNul) {
    // The lengths of 13 and 7 below are given because a QByteArray made from a plain literal would
    // end at the NUL. In the first of these packets "login" stands behind the NUL and is not seen;
    // in the second it stands before it and is answered.
    open();
    // Nothing is kept between packets: a prompt cut in two is not seen.
    play(*fake, {{"dreambox log", ""}, {"in: ", ""}, {"~ ", ""}, {">", ""}});
    // The text ends at the first NUL byte.
    play(*fake, {{QByteArray("motd\0 login: ", 13), ""}, {QByteArray("login:\0", 7), "root\r"}});
    EXPECT_FALSE(form.AutoLoginDone);
}

TEST_F(TelnetForm, TheSettingsAreReadAtEachAnswer) {
    open();
    fake->deliver("login: ");
    // Changed between the two prompts: the name has already gone out as "root", the password that
    // follows is the new one, and the next login prompt gets "admin". The form therefore works on
    // this object and not on a copy taken at opening.
    settings.set(settings.IP(), QStringLiteral("admin"), QStringLiteral("n3w pass"));
    fake->deliver("Password: ");
    fake->deliver("\r\nLogin incorrect\r\nlogin: ");
    EXPECT_EQ(fake->takeSent(), "root\rn3w pass\radmin\r");
}

TEST_F(TelnetForm, StartDirIsQuotedForTheShellWhenNotAPlainPath) {
    // Paths of plain characters go out bare, others in single quotes. A quote cannot be escaped
    // inside those, so /it's closes the string, adds \' and opens it again: '/it'\''s'. An empty
    // folder leaves a bare cd, which a shell takes as the home folder.
    const std::pair<QString, QByteArray> cases[] = {
        {"/", "cd /\r"},
        {"/hdd/image/2", "cd /hdd/image/2\r"},
        {"/mnt/usb/image/10", "cd /mnt/usb/image/10\r"},
        {"/media/my disk/image/0", "cd '/media/my disk/image/0'\r"},
        {"/hdd;reboot", "cd '/hdd;reboot'\r"},
        {"/hdd/$(reboot)/`id`", "cd '/hdd/$(reboot)/`id`'\r"},
        {"/it's", "cd '/it'\\''s'\r"},
        {"", "cd \r"},
    };
    for (const auto &[dir, line] : cases) {
        // A shown window would keep its session and its finished auto-login; hiding it makes open
        // start afresh for each case.
        form.hide();
        open(dir);
        fake->deliver("~ > ");
        EXPECT_EQ(fake->takeSent(), line) << dir.toStdString();
    }
}

TEST_F(TelnetForm, ButtonsSendTheirTexts) {
    open();
    const QByteArray texts[] = {"ls\r",    "ls -lsa\r", "chmod 755 ",       "cat .version\r",
                                "clear\r", "ps\r",      "/sbin/ifconfig\r", "df\r",
                                "du\r",    "free\r"};
    for (int i = 0; i < 10; ++i) {
        // buttonText counts from 1 to 10, the SpeedButtons array from 0, hence i + 1 here and i
        // below.
        EXPECT_EQ(TTelnetForm::buttonText(i + 1), texts[i]);
        QTest::mouseClick(form.SpeedButtons[static_cast<size_t>(i)], Qt::LeftButton);
        EXPECT_EQ(fake->takeSent(), texts[i]) << i + 1;
    }
    // "chmod 755 " leaves the line open for the file name.
    form.SpeedButton3Click();
    QTest::keyClicks(form.TnEmulVT1, QStringLiteral("zw"));
    QTest::keyClick(form.TnEmulVT1, Qt::Key_Return);
    EXPECT_EQ(fake->takeSent(), "chmod 755 zw\r");
}

TEST_F(TelnetForm, ButtonsSendNothingWithoutAConnection) {
    form.openAt(QString(), QStringLiteral("/"));
    for (int n = 1; n <= 10; ++n)
        form.SpeedButtonClick(n);
    EXPECT_EQ(fake->sendsWhileClosed, 0);
    EXPECT_EQ(fake->sent, "");
}

TEST_F(TelnetForm, KeysTypedToTheWindowGoOutOneByte) {
    open();
    QTest::keyClick(&form, Qt::Key_X);
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_EQ(fake->takeSent(), "x\r");
    QChar key('q');
    form.Memo1KeyPress(key);
    EXPECT_EQ(fake->takeSent(), "q");
    // Hiding ends the session, so the same key is now dropped instead of reaching a closed
    // transport.
    form.hide();
    form.Memo1KeyPress(key);
    EXPECT_EQ(fake->sendsWhileClosed, 0);
}

TEST_F(TelnetForm, TheTerminalTakesTheFocusAndSendsItsKeys) {
    open();
    form.activateWindow();
    // hasFocus is true only in the active window, and activation comes from the window system
    // later, so it has to be awaited.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(form.TnEmulVT1->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(fake->takeSent(), "\x1b[A");
}

TEST(CutAtLineFeeds, CutsAsTheCommandChannelCutsLines) {
    // An LF ends a piece and a second LF right after it is skipped. In "a\n\n\nb" the first ends
    // "a", the second is skipped, the third ends an empty piece, and "b" is the rest.
    const std::pair<QByteArray, QList<QByteArray>> cases[] = {
        {"~ > ", {"~ > "}},             // no LF: one piece, whole
        {"a\nb", {"a", "b"}},           // the text after the last LF
        {"a\r\nb\r\n", {"a\r", "b\r"}}, // CR stays, no empty last piece
        {"a\n\n\nb", {"a", "", "b"}},   // one LF after a piece's LF skipped
        {"\nfile1\r\nfile2\r\nBL>", {"", "file1\r", "file2\r", "BL>"}}, // LF first: empty piece
        {"\n", {""}},
        {"a\n\n", {"a"}},
    };
    for (const auto &[text, pieces] : cases)
        EXPECT_EQ(bl::cutAtLineFeeds(text), pieces) << text.toHex(' ').constData();
}

// The cd line's folder through a real shell: whatever the name holds, the shell gets there.
TEST(ShellQuotedPath, EveryNameReachesTheShellAsOneWord) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString names[] = {
        "plain",         "my disk", "it's",        "a;touch pwned", "$(touch pwned)",
        "`touch pwned`", "star*",   "back\\slash", "dq\"",          "amp&",
        "pipe|",         "-dash",   "new\nline",   "ümlaut",
    };
    for (const QString &name : names) {
        const QString dir = root.path() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(dir)) << name.toStdString();
        QProcess sh;
        // A command that broke out of the quotes would create its file here, where the last check
        // looks for it.
        sh.setWorkingDirectory(root.path());
        // pwd runs only if cd succeeded. The folder is absolute, so "-dash" is not taken for an
        // option.
        sh.start("/bin/busybox",
                 {"sh", "-c", QString::fromUtf8("cd " + bl::shellQuotedPath(dir) + " && pwd")});
        ASSERT_TRUE(sh.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), dir + "\n") << name.toStdString();
        EXPECT_EQ(sh.exitCode(), 0) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/pwned"));
}

} // namespace
