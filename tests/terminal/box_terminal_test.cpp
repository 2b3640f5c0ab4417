// The Rapidterm window against a real BusyBox telnetd with a box-like login: it logs in by
// itself, changes to its start folder, its buttons and keys reach the shell, and full-screen
// programs (vi, top) are drawn as the box's programs draw them.
#include "app/terminal/TTelnetForm.h"
#include "tests/support/NeedsRoot.h"
#include "tests/terminal/TelnetdPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unistd.h>

using bl::TTelnetForm;
using bl::TTnEmulVT;

namespace {

constexpr int kWaitMs = 20000; // an upper bound for a stuck session, never a measurement

class TerminalOnTelnetd : public ::testing::Test {
protected:
    void start(int refuseFirst = 0) {
        BL_SKIP_UNLESS(geteuid() == 0, "needs root (telnetd on port 23)");
        password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate());
        peer = std::make_unique<TelnetdPeer>(
            TelnetdPeer::Account{QStringLiteral("root"), password, refuseFirst});
        QString error;
        ASSERT_TRUE(peer->start(&error)) << error.toStdString();
        settings = std::make_unique<bl::FixedConnection>(peer->address(), QStringLiteral("root"),
                                                         password);
        form = std::make_unique<TTelnetForm>(*settings);
        QObject::connect(form->TnEmulVT1, &TTnEmulVT::dataAvailable, form.get(),
                         [this](const QByteArray &data) { transcript += data; });
    }

    TTnEmulVT &term() const { return *form->TnEmulVT1; }

    QString screen() const {
        QString s;
        for (int r = 0; r < TTnEmulVT::Rows; ++r)
            s += QStringLiteral("%1|%2\n").arg(r, 2).arg(term().rowText(r));
        return s;
    }

    bool screenHas(const QString &text) const { return screen().contains(text); }

    // Waits until the screen shows what `pred` wants; the screen goes into the failure text.
    void waitScreen(const std::function<bool()> &pred, const char *what) {
        if (!QTest::qWaitFor(pred, kWaitMs))
            FAIL() << "waiting for " << what << "; the screen:\n"
                   << screen().toStdString() << "received:\n"
                   << QByteArray(transcript).replace('\x1b', "<ESC>").toStdString();
    }

    // The row the cursor is on: the prompt line after a command.
    QString cursorLine() const { return term().rowText(term().cursorRow()); }

    // Typing and clicking mark the transcript: the next prompt waited for comes after it.
    void type(const QString &text) {
        mark = transcript.size();
        QTest::keyClicks(&term(), text);
        QTest::keyClick(&term(), Qt::Key_Return);
    }

    static QString promptIn(const QString &dir) {
        return (dir == "/" ? QStringLiteral("~") : dir) + " >";
    }

    // The shell's prompt in `dir` on the cursor's row, and ash's cursor-position query after
    // it answered, so that what is typed next is not mixed with the answer.
    void waitPrompt(const QString &dir) {
        waitScreen(
            [&] {
                return transcript.size() > mark && transcript.endsWith(" > \x1b[6n") &&
                       cursorLine() == promptIn(dir);
            },
            "the shell prompt");
    }

    void click(int button) {
        mark = transcript.size();
        form->SpeedButtons[static_cast<size_t>(button - 1)]->click();
    }

    // vi's status line starts with "I" while it inserts, with "-" in command mode. Each
    // change of mode is waited for: vi takes an Esc followed at once by more keys for the
    // start of an escape sequence, as a person never types.
    void waitViMode(char mode) {
        waitScreen([&] { return term().rowText(24).startsWith(QLatin1Char(mode)); },
                   mode == 'I' ? "vi's insert mode" : "vi's command mode");
    }

    QString password;
    QByteArray transcript; // everything received, for the failure messages
    qsizetype mark = 0;    // its length when the last command was sent
    std::unique_ptr<TelnetdPeer> peer;
    std::unique_ptr<bl::FixedConnection> settings;
    std::unique_ptr<TTelnetForm> form;
};

TEST_F(TerminalOnTelnetd, LogsInChangesToStartDirAndRunsVi) {
    start();
    // The folder the Multiboot page would give, with a blank that the cd line must survive.
    const QString startDir = peer->scratchDir() + "/my disk/image/2";
    ASSERT_TRUE(QDir().mkpath(startDir));
    {
        QFile f(startDir + "/notes.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first line\nsecond line\nthird line\n");
    }

    bl::TelnetHereSBClick(*form, *settings, startDir);
    waitScreen([&] { return form->AutoLoginDone; }, "the auto-login");
    waitPrompt(startDir);
    EXPECT_FALSE(screen().contains(password));
    EXPECT_EQ(term().rowText(0), "Connecting to '" + peer->address() + "'");

    type(QStringLiteral("pwd"));
    waitScreen([&] { return term().rowText(term().cursorRow() - 1) == startDir; }, "pwd");
    waitPrompt(startDir);

    // vi draws the file, the empty rows and its status line on the 25th row (window size 80x25)
    type(QStringLiteral("vi notes.txt"));
    waitScreen([&] { return term().rowText(24).contains("notes.txt") && term().rowText(3) == "~"; },
               "vi's screen");
    EXPECT_EQ(term().rowText(0), "first line") << screen().toStdString();
    EXPECT_EQ(term().rowText(1), "second line");
    EXPECT_EQ(term().rowText(2), "third line");
    for (int r = 3; r < 24; ++r)
        EXPECT_EQ(term().rowText(r), "~") << r;
    EXPECT_EQ(term().cursorRow(), 0);
    EXPECT_EQ(term().cursorColumn(), 0);

    // editing with the cursor keys: down twice, end of line, append; then a new line at the top
    QTest::keyClick(&term(), Qt::Key_Down);
    QTest::keyClick(&term(), Qt::Key_Down);
    QTest::keyClicks(&term(), QStringLiteral("A!"));
    waitViMode('I');
    QTest::keyClick(&term(), Qt::Key_Escape);
    waitViMode('-');
    QTest::keyClicks(&term(), QStringLiteral("ggOtop"));
    waitViMode('I');
    QTest::keyClick(&term(), Qt::Key_Escape);
    waitViMode('-');
    waitScreen([&] { return term().rowText(0) == "top" && term().rowText(3) == "third line!"; },
               "the edited text");
    EXPECT_EQ(term().rowText(1), "first line");
    EXPECT_EQ(term().rowText(4), "~");
    type(QStringLiteral(":wq"));
    waitPrompt(startDir);
    QFile f(startDir + "/notes.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "top\nfirst line\nsecond line\nthird line!\n");
}

TEST_F(TerminalOnTelnetd, TopDrawsAndQuits) {
    start();
    bl::SBrapidtermClick(*form, *settings);
    waitScreen([&] { return form->AutoLoginDone; }, "the auto-login");
    waitPrompt(QStringLiteral("/"));

    type(QStringLiteral("top"));
    // top sizes its screen by the window size we told the server: the summary on the first
    // rows, the column header, and process rows down to the 25th row, nothing scrolled away.
    const auto header = [&] {
        for (int r = 0; r < TTnEmulVT::Rows; ++r)
            if (term().rowText(r).trimmed().startsWith("PID"))
                return r;
        return -1;
    };
    waitScreen(
        [&] {
            if (!term().rowText(0).startsWith("Mem:") || !term().rowText(1).startsWith("CPU:") ||
                header() < 2)
                return false;
            for (int r = header() + 1; r < TTnEmulVT::Rows; ++r)
                if (term().rowText(r).isEmpty())
                    return false;
            return true;
        },
        "top's full screen");
    EXPECT_TRUE(term().cellAt(header(), 0).reverse); // the column header in reverse video
    QTest::keyClicks(&term(), QStringLiteral("q"));
    waitPrompt(QStringLiteral("/"));
}

TEST_F(TerminalOnTelnetd, ARefusedLoginIsAnsweredAgainAndTheButtonsWork) {
    start(/*refuseFirst=*/1);
    const QString startDir = peer->scratchDir() + "/image/0";
    ASSERT_TRUE(QDir().mkpath(startDir));
    QFile(startDir + "/zw").open(QIODevice::WriteOnly);

    form->openAt(peer->address(), startDir);
    waitScreen([&] { return form->AutoLoginDone; }, "the auto-login");
    EXPECT_TRUE(screenHas("Login incorrect"));
    waitPrompt(startDir);

    click(1); // ls
    waitPrompt(startDir);
    EXPECT_EQ(term().rowText(term().cursorRow() - 1), "zw");

    click(3); // "chmod 755 " and the user types the name
    type(QStringLiteral("zw"));
    waitPrompt(startDir);
    EXPECT_TRUE(QFileInfo(startDir + "/zw").isExecutable());

    click(5); // clear
    waitScreen([&] { return term().rowText(0) == startDir + " >"; }, "the cleared screen");
    EXPECT_EQ(term().cursorRow(), 0);
    EXPECT_FALSE(screen().contains(password));

    // Closing ends the session; opening again logs in again (refused once more, then in).
    form->close();
    EXPECT_FALSE(term().isConnected());
    form->openAt(peer->address(), QStringLiteral("/"));
    waitScreen([&] { return form->AutoLoginDone; }, "the second auto-login");
    waitPrompt(QStringLiteral("/"));
}

} // namespace
