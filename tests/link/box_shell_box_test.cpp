// The box shell against the simulated box: the exit status of a command line, the sliced wait of
// a long command and its end, the answers behind markers, the free space, and the bounded wait.
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/BoxShell.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "tests/box/SimBox.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/CaseNames.h"
#include "tests/support/NeedsRoot.h"
#include "tests/support/ScriptedPrompts.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bl;
using bl::test::SimBox;

namespace {

std::string str(const QString &s) {
    return s.toStdString();
}
QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

class BoxShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        for (int n : {33, 34, 37})
            texts.setText(n, QStringLiteral("T%1").arg(n));
        ASSERT_TRUE(temp.Prepare(tempBase.path())) << temp.problem().toStdString();
    }
    // The box's old userland, or today's BusyBox (for sleep).
    void start(bool oldUserland = true) {
        SimBox::Options options;
        options.oldUserland = oldUserland;
        box = SimBox::start(options);
        settings.set(qs(box->ip()), qs(box->user()), qs(box->password()));
        session = std::make_unique<Session>(settings, temp, prompts, texts, view);
        session->Channel.setLineObserver([this](const QString &l) { lines << l; });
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

    LocaleTable texts;
    test::ScriptedPrompts prompts;
    QTemporaryDir tempBase;
    TempFolder temp{texts, prompts};
    FixedConnection settings{"", "", ""};
    test::RecordingView view;
    std::unique_ptr<SimBox> box;
    std::unique_ptr<Session> session;
    std::unique_ptr<BoxShell> shell;
    QStringList lines;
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
