// The command channel without a network: line assembly, every capture mode, the login dialogue
// and the prompt wait, driven through a fake telnet connection and a pump that counts cycles.
#include "core/ConnectionSettings.h"
#include "link/CommandChannel.h"
#include "tests/link/support/LinkFakes.h"
#include "widgets/SharedDialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace bl;
using bl::test::CountingPump;
using bl::test::FakeTransport;

namespace {

// Fixture that puts a CommandChannel between fakes. Text goes in through feed() or line(), and the
// results are read from the channel's public fields, from transport.sent, from the observed lines
// and from the wait form. No test needs a socket or a running event loop, because the pump's
// scripted cycles stand in for time passing.
class ChannelTest : public ::testing::Test {
protected:
    // The channel is built from transport, settings and pump, so these three must stay declared
    // before it: members are initialised in declaration order, whatever the initialiser list says.
    ChannelTest() : channel(transport, settings, pump) {
        channel.setLineObserver([this](const QString &line) { lines << line; });
        // The call is counted before it may throw, so a test with noopFails set can still tell
        // that the keep-alive was tried.
        channel.setFtpNoop([this] {
            ++noops;
            if (noopFails)
                throw PlatformError("421 gone");
        });
        channel.setWaitProgress(&wait);
        // A known starting state: a check that finds the bar at 0 or the caption at "start" proves
        // that no line moved them.
        wait.GA->setRange(0, 100);
        wait.GA->setValue(0);
        wait.LBL1->setText("start");
    }
    // Takes the whole path: bytes are cut into lines first, then read by the modes. Use it where
    // packet borders matter.
    void feed(const QByteArray &packet) { channel.TnCnx1DataAvailable(packet); }
    // Skips the cutting and hands one line straight to the modes. The text arrives as written, so
    // a CR is there only if the test puts it there.
    void line(const QString &text) { channel.ProcessData(text); }

    FakeTransport transport;
    FixedConnection settings{"192.168.0.10", "root", "se cret"};
    CountingPump pump;
    CommandChannel channel;
    TWAITform wait;
    QStringList lines;
    int noops = 0;
    // Set inside a test to make the next keep-alive throw, the lambda in the constructor reads it
    // at each call.
    bool noopFails = false;
};

// ---- line assembly -------------------------------------------------------------------------

struct AssemblyCase {
    const char *name;
    std::vector<QByteArray> packets;
    QStringList lines;
    // The bytes expected to be still waiting in TelnetBuffer after the last packet.
    QByteArray leftOver;
};

class LineAssembly : public ChannelTest, public ::testing::WithParamInterface<AssemblyCase> {};

// The line feed is the cut and is dropped, while the CR before it stays in the line. Text after
// the last line feed is handed on at once and not held back, since a prompt never ends in a line
// feed.
TEST_P(LineAssembly, CutsPacketsIntoLines) {
    for (const QByteArray &p : GetParam().packets)
        feed(p);
    EXPECT_EQ(lines, GetParam().lines);
    // Checked along with the lines, because a held byte shows up nowhere else: a test on the lines
    // alone could not tell a waiting byte from a lost one.
    EXPECT_EQ(channel.TelnetBuffer, GetParam().leftOver);
}

// A packet of a single byte is held, even if another is already waiting: "l", "s", "\r\n" give one
// line "ls\r". A longer packet is put behind what is held and cut. In ThreePackets the lone "\n"
// is held, so the third packet begins with a line feed and gives the empty line before "file1\r".
// Three line feeds in a row give one empty line, not two. The NUL case passes its length, 9,
// because a QByteArray made from a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineAssembly,
    ::testing::Values(
        AssemblyCase{"ThreePackets",
                     {"ls\r", "\n", "file1\r\nfile2\r\nBL>"},
                     {"ls\r", "", "file1\r", "file2\r", "BL>"},
                     ""},
        AssemblyCase{"ThreeLineFeeds", {"a\n\n\nb"}, {"a", "", "b"}, ""},
        AssemblyCase{"PromptLastByteAlone", {"echo\r\nBL", ">"}, {"echo\r", "BL"}, ">"},
        AssemblyCase{"LoneByteJoinsNextPacket",
                     {"echo\r\nBL", ">", "\r\nok"},
                     {"echo\r", "BL", ">\r", "ok"},
                     ""},
        AssemblyCase{"SingleBytesAccumulate", {"l", "s", "\r\n"}, {"ls\r"}, ""},
        AssemblyCase{"TrailingLineFeedGivesNoEmptyLine", {"x\r\n"}, {"x\r"}, ""},
        AssemblyCase{"LeadingLineFeedGivesEmptyFirstLine", {"\nx"}, {"", "x"}, ""},
        AssemblyCase{"TwoLineFeedsAtTheEnd", {"x\n\n"}, {"x"}, ""},
        AssemblyCase{"NoLineFeedIsOneLine", {"BL>"}, {"BL>"}, ""},
        // Telnet's CR NUL: the NUL is dropped and the rest of the packet still arrives.
        AssemblyCase{
            "NulDoesNotCutThePacket", {QByteArray("a\r\0b\r\nBL>", 9)}, {"a\rb\r", "BL>"}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- whole lines for the program's own captures ------------------------------------------

// The box's output cut into packets anywhere inside an answer: the prompt and the tools'
// progress are read per piece, the captures of the du/marker and df modes and tar's error check
// read the line joined from its pieces.
struct JoinedCase {
    const char *name;
    // Puts the channel into the mode under test by setting its fields, as an operation does before
    // it sends its command.
    std::function<void(CommandChannel &)> on;
    std::vector<QByteArray> packets;
    std::function<void(const CommandChannel &)> check;
};

// GoogleTest prints a parameter through this function if it finds one. Without it a failure would
// show the struct as raw bytes.
void PrintTo(const JoinedCase &c, std::ostream *os) {
    *os << c.name;
}

class JoinedLines : public ChannelTest, public ::testing::WithParamInterface<JoinedCase> {};

// The mode has to be on before the first packet: pieces are read as they arrive, and a mode
// switched on later would miss the start of the line.
TEST_P(JoinedLines, CapturesReadTheWholeLine) {
    GetParam().on(channel);
    for (const QByteArray &p : GetParam().packets)
        feed(p);
    GetParam().check(channel);
}

// Written without a CR: the tar check stores its message without the line end, unlike the du and
// df captures, whose expected lines keep the "\r".
const QString kTarLong = "tar: Names longer than 100 chars not supported.";

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinedLines,
    ::testing::Values(
        JoinedCase{"MarkerCutInsideItself",
                   [](auto &c) {
                       // DuLine works both ways: it goes in as the text to look for and comes out
                       // as the line that holds it. It must be set before CaptureDuLine is
                       // switched on.
                       c.DuLine = "@RCab=";
                       c.CaptureDuLine = 1;
                   },
                   {"@R", "Cab=0\r\nBL>"},
                   [](auto &c) {
                       // "@R" and "Cab=0\r" hold the marker only when joined. The prompt behind
                       // them in the same packet then ends the capture.
                       EXPECT_EQ(c.DuLine, "@RCab=0\r");
                       EXPECT_EQ(c.CaptureDuLine, 0);
                   }},
        JoinedCase{"MarkerCutAfterItself",
                   [](auto &c) {
                       // The first packet stops right behind the marker, so the piece already
                       // matches but has no value yet. The capture has to go on to the line's end,
                       // or the caller would read an empty status in place of 127.
                       c.DuLine = "@RCab=";
                       c.CaptureDuLine = 1;
                   },
                   {"x\r\n@RCab=", "127\r\n", "BL>"},
                   [](auto &c) { EXPECT_EQ(c.DuLine, "@RCab=127\r"); }},
        JoinedCase{"EchoCutBeforeItsDashS",
                   [](auto &c) {
                       // The second piece, "s /hdd/image/0", names the folder but no longer shows
                       // that it belongs to the echoed command. Read alone it would pass for the
                       // answer. Joined, it is known as the echo and passed over, and the line
                       // with 12 is taken.
                       c.DuLine = "/hdd/image/0";
                       c.CaptureDuLine = 1;
                   },
                   {"du -", "s /hdd/image/0\r\n", "12\t/hdd/image/0\r\nBL>"},
                   [](auto &c) { EXPECT_EQ(c.DuLine, "12\t/hdd/image/0\r"); }},
        JoinedCase{
            "DfLineCutInItsNumbers",
            [](auto &c) {
                // DfLine is used like DuLine: first the mount point to look for, then the whole df
                // line.
                c.DfLine = "/hdd";
                c.DfState = 1;
            },
            {"/dev/ide/host0/bus0/target0/lun0/part1 39062500 123 3906", "2377   1% /hdd\r\nBL>"},
            [](auto &c) {
                EXPECT_EQ(c.DfState, 0);
                // The cut falls inside the number 39062377. A capture that took only the second
                // piece would hold the mount point and the percent sign, but a free space of 2377.
                EXPECT_EQ(c.DfLine, "/dev/ide/host0/bus0/target0/lun0/part1 39062500 123 "
                                    "39062377   1% /hdd\r");
            }},
        JoinedCase{"DfLineCapturedBeforeItsEnd",
                   [](auto &c) {
                       // The first piece has all that the df mode looks for, so it can match
                       // before the line is complete. The expected text ends in "\r", which shows
                       // that the capture follows the line to its end.
                       c.DfLine = "/mnt/usb";
                       c.DfState = 1;
                   },
                   {"/dev/sda1 1000 200 800 20% /mnt/usb", "\r\nBL>"},
                   [](auto &c) {
                       EXPECT_EQ(c.DfState, 0);
                       EXPECT_EQ(c.DfLine, "/dev/sda1 1000 200 800 20% /mnt/usb\r");
                   }},
        JoinedCase{"TarErrorCutInsideTar",
                   [](auto &c) { c.TarMode = 1; },
                   {"./a\r\nta", "r: Names longer than 100 chars not supported.\r\n./b\r\nBL>"},
                   [](auto &c) {
                       // Neither "ta" nor "r: Names longer..." begins with "tar:", only the joined
                       // line can be known as an error. The message is still there after the
                       // prompt has switched the mode off.
                       EXPECT_EQ(c.TarErrorLine, kTarLong);
                       EXPECT_EQ(c.TarMode, 0);
                   }},
        JoinedCase{"TarErrorCutBeforeItsLineEnd",
                   [](auto &c) { c.TarMode = 1; },
                   {"tar: Names longer than 100", " chars not supported.", "\r\nBL>"},
                   [](auto &c) { EXPECT_EQ(c.TarErrorLine, kTarLong); }},
        JoinedCase{"SocketNoticeCutIsNoError",
                   [](auto &c) { c.TarMode = 1; },
                   {"tar: ./var/run.sock: socket", " ignored\r\n./var/x\r\nBL>"},
                   [](auto &c) {
                       // Up to the cut the text reads like a tar error, as " ignored" is still to
                       // come. The check must therefore wait for the line's end before it decides,
                       // or a harmless notice would fail the backup.
                       EXPECT_EQ(c.TarErrorLine, "");
                       EXPECT_EQ(c.TarMode, 0);
                   }},
        JoinedCase{
            "ErrorAfterASocketNotice",
            [](auto &c) { c.TarMode = 1; },
            {"tar: ./s: socket ignored\r\n", "tar: ./big: No space left on device\r\nBL>"},
            [](auto &c) { EXPECT_EQ(c.TarErrorLine, "tar: ./big: No space left on device"); }},
        // The prompt stays a piece's own: a line without end does not make a later piece hold it.
        JoinedCase{"PromptIsStillReadPerPiece",
                   [](auto &c) {
                       // The joined line would be "xBL>", which holds the prompt, but neither
                       // piece does. The capture therefore stays on and PromptSeen stays false.
                       c.DuLine = "@SZ=";
                       c.CaptureDuLine = 1;
                   },
                   {"xB", "L>"},
                   [](auto &c) {
                       EXPECT_EQ(c.CaptureDuLine, 1);
                       EXPECT_FALSE(c.PromptSeen);
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// A line that never ends must not fill the memory: 200 packets of 4096 bytes are 819200 bytes, of
// which at most 65536 may be kept. The start is what must survive, because the marker and the
// answer stand there.
TEST_F(ChannelTest, LineWithoutEndIsKeptOnlyUpToABound) {
    channel.DuLine = "@SZ=";
    channel.CaptureDuLine = 1;
    feed("@SZ=");
    for (int i = 0; i < 200; ++i)
        feed(QByteArray(4096, 'x'));
    EXPECT_TRUE(channel.DuLine.startsWith("@SZ=xxx"));
    EXPECT_LE(channel.DuLine.size(), 64 * 1024);
    // Reaching the bound must not jam the channel: the line end and the prompt behind it are still
    // recognised and end the capture.
    feed("\r\nBL>");
    EXPECT_EQ(channel.CaptureDuLine, 0);
}

struct TarLineCase {
    const char *name;
    const char *line;
    bool error;
};

void PrintTo(const TarLineCase &c, std::ostream *os) {
    *os << c.name;
}

// Needs no channel: IsTarError judges one complete line by its text alone.
class TarLines : public ::testing::TestWithParam<TarLineCase> {};

// The rule behind the cases: after leading blanks the line must begin with "tar:", and it is no
// error if the message ends in "socket ignored".
TEST_P(TarLines, OnlyMessagesThatLoseAPartAreErrors) {
    EXPECT_EQ(IsTarError(GetParam().line), GetParam().error) << GetParam().line;
}

// The Socket line carries a CR, so the line end must not hide the words before it. In
// SocketWordsInAnotherMessage the same words belong to a file name and "Permission denied"
// follows, so it counts as an error. PathLine has "tar:" too, but not at its beginning, and is
// just a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TarLines,
    ::testing::Values(TarLineCase{"Socket", "tar: ./var/run/x.sock: socket ignored\r", false},
                      TarLineCase{"LongName", "tar: Names longer than 100 chars not supported.",
                                  true},
                      TarLineCase{"FullMedium", "tar: ./lib/a: No space left on device", true},
                      TarLineCase{"AfterBlanks", " \t tar: write: I/O error", true},
                      TarLineCase{"SocketWordsInAnotherMessage",
                                  "tar: ./socket ignored: Permission denied", true},
                      TarLineCase{"PathLine", "./tar: x", false}, TarLineCase{"Empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

// PromptSeen is the state after the latest line, not a memory of any prompt: a line without one
// clears it. Waiting code depends on this, since a prompt followed by more output is no longer the
// end.
TEST_F(ChannelTest, PromptFlagFollowsEveryLine) {
    feed("file\r\nBL>");
    EXPECT_TRUE(channel.PromptSeen);
    // Two bytes, so the packet is handed on at once. A single byte would be held and would leave
    // the flag as it was.
    feed("BL");
    EXPECT_FALSE(channel.PromptSeen) << "half a prompt is no prompt";
    channel.DfState = 1; // whatever mode runs, the flag is still set
    channel.DfLine = "/hdd";
    // The prompt is searched anywhere in the line, so text around it does not hide it.
    line("x BL> y");
    EXPECT_TRUE(channel.PromptSeen);
}

// ---- capture modes -------------------------------------------------------------------------

struct ModeCase {
    const char *name;
    std::function<void(CommandChannel &)> on;
    // Given to the modes one by one without passing through the line assembly, so each entry is a
    // complete line.
    QStringList in;
    std::function<void(const CommandChannel &, const TWAITform &)> check;
    // All bytes the channel is expected to send, in order. An empty value is a check as well: the
    // mode must not answer anything.
    QByteArray sent;
    // The exact number of keep-alive calls to the FTP side while the lines are read.
    int noops;
};

class CaptureModes : public ChannelTest, public ::testing::WithParamInterface<ModeCase> {};

// Besides its own fields, each case checks what was sent and how often the keep-alive ran, so a
// mode that answers or calls once too often fails even if its fields are right.
TEST_P(CaptureModes, LinesInFieldsOut) {
    GetParam().on(channel);
    for (const QString &l : GetParam().in)
        line(l);
    GetParam().check(channel, wait);
    EXPECT_EQ(transport.sent, GetParam().sent);
    EXPECT_EQ(noops, GetParam().noops);
}

// The modes share one pattern: a field other than zero switches a mode on, lines move it, and its
// end is written back to the same field, as 0, as a later step or as -1 for a failure.
// FlashProgressOn is an exception and is left on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureModes,
    ::testing::Values(
        ModeCase{"AnswerYes",
                 [](auto &c) { c.AnswerYes = 1; },
                 {"mke2fs", "Proceed anyway? (y,n) ", "done", "BL>"},
                 [](auto &c, auto &) { EXPECT_EQ(c.AnswerYes, 0); },
                 "y\r",
                 0},
        // An exit status waits for its own line: the echo of a command that holds "BL>" looks
        // like the prompt, and the status comes right behind it.
        ModeCase{"StatusCaptureGoesPastALineThatLooksLikeThePrompt",
                 [](auto &c) {
                     // DuLineThroughPrompt keeps the capture running past a prompt. The echo
                     // spells the marker as @R""Cab, and the text inside it says @RC1, so neither
                     // matches "@RCab=" and only the real status line is taken.
                     c.DuLine = "@RCab=";
                     c.CaptureDuLine = 1;
                     c.DuLineThroughPrompt = true;
                 },
                 {"{ echo 'BL> @RC1=0'; false; } >/dev/null 2>&1; echo \"@R\"\"Cab=$?\"", "@RCab=1",
                  "BL>"},
                 [](auto &c, auto &) {
                     EXPECT_EQ(c.DuLine, "@RCab=1");
                     EXPECT_EQ(c.CaptureDuLine, 1) << "the caller ends it";
                 },
                 "",
                 0},
        ModeCase{"MarkerAnswerEndsAtThePrompt",
                 [](auto &c) {
                     // The opposite of the case above: without DuLineThroughPrompt the first
                     // prompt ends the capture, and an answer after it is not read. DuLine then
                     // still holds the bare marker, which is how a caller can tell that no answer
                     // came.
                     c.DuLine = "@SZ=";
                     c.CaptureDuLine = 1;
                 },
                 {"BL>", "@SZ=-rw-r--r-- 1 root root 5 Jan 1 00:00 x"},
                 [](auto &c, auto &) {
                     EXPECT_EQ(c.DuLine, "@SZ=");
                     EXPECT_EQ(c.CaptureDuLine, 0);
                 },
                 "",
                 0},
        ModeCase{"MountAnswerLastHitWins",
                 [](auto &c) {
                     // The first line would give 2 for "Invalid", the second gives 3 for the
                     // missing directory and replaces it. The result is final only once the prompt
                     // has set CaptureMountAnswer back to 0.
                     c.MountAnswer = 0;
                     c.CaptureMountAnswer = 1;
                 },
                 {"mount: Invalid argument", "mount: no such directory"},
                 [](auto &c, auto &) {
                     EXPECT_EQ(c.MountAnswer, 3);
                     EXPECT_EQ(c.CaptureMountAnswer, 1) << "no prompt yet";
                 },
                 "",
                 0},
        ModeCase{"MountAnswerOrderOnOneLine",
                 [](auto &c) { c.CaptureMountAnswer = 1; },
                 {"busy Invalid", "BL>"},
                 [](auto &c, auto &) {
                     // "busy" alone gives 1, as the next case shows, but with "Invalid" on the
                     // same line the result is 2, wherever the words stand.
                     EXPECT_EQ(c.MountAnswer, 2);
                     EXPECT_EQ(c.CaptureMountAnswer, 0);
                 },
                 "",
                 0},
        ModeCase{"MountBusy",
                 [](auto &c) { c.CaptureMountAnswer = 1; },
                 {"umount: /mnt/usb: device is busy", "BL>"},
                 [](auto &c, auto &) { EXPECT_EQ(c.MountAnswer, 1); },
                 "",
                 0},
        ModeCase{"LsProbe",
                 [](auto &c) { c.LsProbe = 1; },
                 {"ls: /dev/scsi/host0/bus0/target0/lun0/disc: No such file or directory", "BL>"},
                 [](auto &c, auto &) {
                     // NoSuchFile is the result and LsProbe only the switch: the prompt turns the
                     // switch off and leaves the result for the caller.
                     EXPECT_EQ(c.NoSuchFile, 1);
                     EXPECT_EQ(c.LsProbe, 0);
                 },
                 "",
                 0},
        ModeCase{"LsProbeFindsNode",
                 [](auto &c) { c.LsProbe = 1; },
                 {"/dev/scsi/host0/bus0/target0/lun0/disc", "BL>"},
                 [](auto &c, auto &) { EXPECT_EQ(c.NoSuchFile, 0); },
                 "",
                 0},
        ModeCase{"DuLineSkipsTheEcho",
                 [](auto &c) {
                     // The echo names the folder as well and comes first, so it has to be passed
                     // over or the size would never be read.
                     c.DuLine = "/hdd/image/1";
                     c.CaptureDuLine = 1;
                 },
                 {"du -s /hdd/image/1\r", "45872\t/hdd/image/1\r", "BL>"},
                 [](auto &c, auto &) {
                     EXPECT_EQ(c.DuLine, "45872\t/hdd/image/1\r");
                     EXPECT_EQ(c.CaptureDuLine, 0);
                 },
                 "",
                 0},
        ModeCase{"DuLineWithoutAnswerKeepsTheFolder",
                 [](auto &c) {
                     // The folder is searched as plain text, so "/hdd/image/3" is also found in
                     // "/hdd/image/3x" and du's message is captured. DuLine can therefore hold a
                     // line that does not begin with a size.
                     c.DuLine = "/hdd/image/3";
                     c.CaptureDuLine = 1;
                 },
                 {"du -s /hdd/image/3", "du: /hdd/image/3x: nothing", "BL>"},
                 [](auto &c, auto &) { EXPECT_EQ(c.DuLine, "du: /hdd/image/3x: nothing"); },
                 "",
                 0},
        ModeCase{"SfdiskDialogue",
                 [](auto &c) { c.SfdiskStep = 1; },
                 {"/dev/.../part1 :", "/dev/.../part2 :", "/dev/.../part3 :", "/dev/.../part4 :",
                  "Do you want to write this to disk? [ynq]", "/dev/.../part1 :", "BL>"},
                 [](auto &c, auto &) { EXPECT_EQ(c.SfdiskStep, 0); },
                 "\r\r\r\ry\r",
                 0},
        ModeCase{"SfdiskAnswersInOrderOnly",
                 [](auto &c) { c.SfdiskStep = 1; },
                 {"part2 :", "part1 :"},
                 [](auto &c, auto &) { EXPECT_EQ(c.SfdiskStep, 2); },
                 "\r",
                 0},
        ModeCase{
            "DfCapture",
            [](auto &c) {
                // The echo "df" does not name the mount point and is passed over. The line is
                // taken when it arrives, and the prompt then sets DfState to 0 for success.
                c.DfLine = "/hdd";
                c.DfState = 1;
            },
            {"df", "/dev/ide/host0/bus0/target0/lun0/part1  19228  4000  15228  21% /hdd", "BL>"},
            [](auto &c, auto &) {
                EXPECT_EQ(c.DfState, 0);
                EXPECT_EQ(c.DfLine,
                          "/dev/ide/host0/bus0/target0/lun0/part1  19228  4000  15228  21% /hdd");
            },
            "",
            0},
        ModeCase{"DfLineWithoutPercentIsNotCaptured",
                 [](auto &c) {
                     // The echo "df /hdd" names the mount point but has no percent sign, so it is
                     // not a df entry. When the prompt comes with nothing captured, DfState
                     // becomes -1 and DfLine keeps the mount point.
                     c.DfLine = "/hdd";
                     c.DfState = 1;
                 },
                 {"df /hdd", "BL>"},
                 [](auto &c, auto &) {
                     EXPECT_EQ(c.DfState, -1);
                     EXPECT_EQ(c.DfLine, "/hdd");
                 },
                 "",
                 0},
        ModeCase{"BackupProgressAndEnd",
                 [](auto &c) { c.BackupStep = 1; },
                 {"--- Prj  45 %", "--- Prj 100 %", "--- Prj END", "--- Prc   7 %"},
                 [](auto &c, auto &w) {
                     // "Prj END" moves the step from 1 to 2, after which the "Prc" lines count and
                     // set the bar to 7. The three keep-alives come from the three percent lines,
                     // the END line makes none.
                     EXPECT_EQ(c.BackupStep, 2);
                     EXPECT_EQ(w.GA->value(), 7);
                 },
                 "",
                 3},
        // The field is three characters: an END with the line's CR or more text after it is
        // still an END.
        ModeCase{"BackupEndWithTextAfterIt",
                 [](auto &c) { c.BackupStep = 1; },
                 {"--- Prj END\r", "--- Prc END of the copy"},
                 [](auto &c, auto &) { EXPECT_EQ(c.BackupStep, 3); },
                 "",
                 0},
        ModeCase{"BackupProgressAboveScaleShowsTheMaximum",
                 [](auto &c) { c.BackupStep = 1; },
                 {"--- Prj 112 %"},
                 [](auto &c, auto &w) {
                     // The value has to be limited before it reaches the bar: QProgressBar ignores
                     // a value outside its range, so 112 would leave it at 0 instead of 100.
                     EXPECT_EQ(c.BackupStep, 1);
                     EXPECT_EQ(w.GA->value(), 100);
                 },
                 "",
                 1},
        ModeCase{"BackupErrorLine",
                 [](auto &c) { c.BackupStep = 2; },
                 {"", "*** JFFS READ OPEN ERROR!", "--- Prc END"},
                 [](auto &c, auto &) { EXPECT_EQ(c.BackupStep, -1); },
                 "",
                 0},
        ModeCase{"BackupNumberWithoutDigitChangesNothing",
                 [](auto &c) { c.BackupStep = 1; },
                 {"--- Prj  x %", "--- Prj"},
                 [](auto &c, auto &w) {
                     // Neither a field without digits nor a line that stops after its tag may
                     // count as 0 percent or as an end. No keep-alive is made for them either.
                     EXPECT_EQ(c.BackupStep, 1);
                     EXPECT_EQ(w.GA->value(), 0);
                 },
                 "",
                 0},
        ModeCase{"RestoreStepsThroughItsTags",
                 [](auto &c) { c.RestoreStep = 1; },
                 {"--- PwjX  96 %", "--- PwjX END", "--- PwjX  10 %", "--- PwjW  33 %",
                  "--- PwjW END", "--- PwcX END", "--- PwcW  50 %", "--- PwcW END"},
                 [](auto &c, auto &w) {
                     // Each step listens to one tag only, in the order PwjX, PwjW, PwcX, PwcW, and
                     // its END leads to the next: 1 to 5. "PwjX  10 %" comes after the END of PwjX
                     // and is ignored, so 96, 33 and 50 make the three keep-alives.
                     EXPECT_EQ(c.RestoreStep, 5);
                     EXPECT_EQ(w.GA->value(), 50);
                 },
                 "",
                 3},
        ModeCase{"RestoreEndWithTextAfterIt",
                 [](auto &c) { c.RestoreStep = 1; },
                 {"--- PwjX END\r", "--- PwjW ENDED", "--- PwcX END\r\n", "--- PwcW END 0"},
                 [](auto &c, auto &) { EXPECT_EQ(c.RestoreStep, 5); },
                 "",
                 0},
        ModeCase{"RestoreErrorLine",
                 [](auto &c) { c.RestoreStep = 3; },
                 {"*** MTD GETINFO ERROR!"},
                 [](auto &c, auto &) { EXPECT_EQ(c.RestoreStep, -1); },
                 "",
                 0},
        ModeCase{"TarNamesAndPrompt",
                 [](auto &c) { c.TarMode = 1; },
                 {"./etc/init.d/rcS\r", "./var/", "BL>"},
                 [](auto &c, auto &w) {
                     // The caption shows the part after the last slash, without the CR. "./var/"
                     // has nothing there, so "rcS" stays, but the line still makes a keep-alive:
                     // two names, two calls.
                     EXPECT_EQ(c.TarMode, 0);
                     EXPECT_EQ(w.LBL1->text(), "rcS") << "an empty last part keeps the caption";
                 },
                 "",
                 2},
        ModeCase{"InstallSuccess",
                 [](auto &c) {
                     // InstallResult and SimulatedPercent start at values other than the expected
                     // ones, so 2 and 50 can only come from the lines. The mode's end is "---
                     // DONE", and a prompt in between does not spoil the result.
                     c.InstallPhase = 1;
                     c.InstallResult = 0;
                     c.SimulatedPercent = 5;
                 },
                 {"--- UNC", "--- CPY", "BL>", "--- UNC", "--- DONE"},
                 [](auto &c, auto &) {
                     EXPECT_EQ(c.InstallPhase, 0);
                     EXPECT_EQ(c.InstallResult, 2);
                     EXPECT_EQ(c.SimulatedPercent, 50);
                 },
                 "",
                 2},
        ModeCase{"InstallNoIniAndDone",
                 [](auto &c) { c.InstallPhase = 3; },
                 {"*** NOINI", "--- DONE"},
                 [](auto &c, auto &) {
                     // "--- DONE" ends the phase but does not replace the 127 with the 2 of a
                     // plain success, so the caller still learns of the NOINI line.
                     EXPECT_EQ(c.InstallResult, 127);
                     EXPECT_EQ(c.InstallPhase, 0);
                 },
                 "",
                 0},
        ModeCase{"InstallError",
                 [](auto &c) { c.InstallPhase = 2; },
                 {"*** ERROR mnt sqsh", "--- UNC"},
                 [](auto &c, auto &) {
                     // An error ends the phase at once. The "--- UNC" after it finds the mode off
                     // and cannot start it again or change the -1.
                     EXPECT_EQ(c.InstallResult, -1);
                     EXPECT_EQ(c.InstallPhase, 0);
                 },
                 "",
                 0},
        ModeCase{"FlashPercent",
                 [](auto &c) { c.FlashProgressOn = true; },
                 {"--- Zw  45 %", "--- Wr 100 %", "*** error", "BL>", "--- Wr  ab %"},
                 [](auto &c, auto &) {
                     // The last valid number stays: an error line, a prompt and "ab" in the place
                     // of the digits all leave 100 alone.
                     EXPECT_EQ(c.FlashPercent, 100);
                     EXPECT_TRUE(c.FlashProgressOn) << "only the owner switches it off";
                 },
                 "",
                 0},
        // The order of the modes: an earlier active mode takes every line.
        ModeCase{"LoginBeforeAnswerYes",
                 [](auto &c) {
                     // While the login runs it takes the line, even one that means nothing to it.
                     // The question therefore stays unanswered and AnswerYes stays on.
                     c.LoginActive = true;
                     c.LoginStep = 4;
                     c.AnswerYes = 1;
                 },
                 {"(y,n)"},
                 [](auto &c, auto &) { EXPECT_EQ(c.AnswerYes, 1); },
                 "",
                 0},
        ModeCase{"DfBeforeBackup",
                 [](auto &c) {
                     // The df mode has no use for backup lines but still keeps them from the
                     // backup mode. Two modes on at once means that the later one is blind until
                     // the earlier one ends.
                     c.DfLine = "/hdd";
                     c.DfState = 1;
                     c.BackupStep = 1;
                 },
                 {"--- Prj  50 %", "--- Prj END"},
                 [](auto &c, auto &w) {
                     EXPECT_EQ(c.BackupStep, 1);
                     EXPECT_EQ(w.GA->value(), 0);
                 },
                 "",
                 0},
        ModeCase{"BackupBeforeTar",
                 [](auto &c) {
                     // The prompt would end the tar mode, but the backup mode takes it first, so
                     // TarMode is still 1 and the caption is unchanged.
                     c.BackupStep = 1;
                     c.TarMode = 1;
                 },
                 {"./var/etc/x", "BL>"},
                 [](auto &c, auto &w) {
                     EXPECT_EQ(c.TarMode, 1);
                     EXPECT_EQ(w.LBL1->text(), "start");
                 },
                 "",
                 0},
        ModeCase{"InstallBeforeFlash",
                 [](auto &c) {
                     // The "--- Wr" line belongs to the flash progress, but the install mode
                     // stands before it and FlashPercent stays 0.
                     c.InstallPhase = 1;
                     c.FlashProgressOn = true;
                 },
                 {"--- Wr  40 %"},
                 [](auto &c, auto &) { EXPECT_EQ(c.FlashPercent, 0); },
                 "",
                 0},
        ModeCase{"MountAnswerBeforeDu",
                 [](auto &c) {
                     // "12 /hdd busy" would suit both modes. The mount mode takes it, and the
                     // prompt after it ends only that mode. The du capture is still on and gets
                     // "34 /hdd", the first line that reaches it.
                     c.CaptureMountAnswer = 1;
                     c.DuLine = "/hdd";
                     c.CaptureDuLine = 1;
                 },
                 {"12 /hdd busy", "BL>", "34 /hdd"},
                 [](auto &c, auto &) {
                     EXPECT_EQ(c.MountAnswer, 1);
                     EXPECT_EQ(c.CaptureMountAnswer, 0);
                     EXPECT_EQ(c.DuLine, "34 /hdd") << "the later mode reads once the first ended";
                 },
                 "",
                 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The keep-alive is a side task: if it throws, the percent must still be shown and the next END
// must still move the step, or a lost FTP connection would stop a backup that is going well.
TEST_F(ChannelTest, FailingNoopIsIgnored) {
    noopFails = true;
    channel.BackupStep = 1;
    line("--- Prj  20 %");
    line("--- Prj END");
    EXPECT_EQ(noops, 1);
    EXPECT_EQ(wait.GA->value(), 20);
    EXPECT_EQ(channel.BackupStep, 2);
}

// An automatic answer is sent while a line is being read, where no caller waits for an error. The
// lost connection is left for the waiting code to report, while a direct TelnetString call does
// throw.
TEST_F(ChannelTest, AnswerOnAClosedConnectionLeavesNoError) {
    transport.connected = false;
    channel.AnswerYes = 1;
    EXPECT_NO_THROW(line("(y,n)"));
    EXPECT_TRUE(transport.sent.isEmpty());
}

TEST_F(ChannelTest, NewConnectionForgetsTheModesALostOneLeftOn) {
    // Every mode a lost connection can leave on, each in the middle of its work: a left-over
    // (y,n) or partitioner answer would answer the next shell's question, a capture would
    // swallow the next operation's lines.
    channel.AnswerYes = 1;
    channel.CaptureMountAnswer = 1;
    channel.LsProbe = 1;
    channel.CaptureDuLine = 1;
    channel.DuLine = "@STATUS=";
    channel.DuLineThroughPrompt = true;
    channel.SfdiskStep = 2;
    channel.DfState = 2;
    channel.BackupStep = 1;
    channel.RestoreStep = 3;
    channel.TarMode = 1;
    channel.InstallPhase = 2;
    // Half a line from the old connection would otherwise be put in front of the first line of the
    // new one.
    channel.TelnetBuffer = "half a li";
    channel.PromptSeen = true;
    // Only the switches and the buffers are cleared. DuLine keeps its text, which does no harm
    // while CaptureDuLine is 0, since each capture sets it anew.
    channel.reset();
    EXPECT_EQ(channel.AnswerYes, 0);
    EXPECT_EQ(channel.CaptureMountAnswer, 0);
    EXPECT_EQ(channel.LsProbe, 0);
    EXPECT_EQ(channel.CaptureDuLine, 0);
    EXPECT_FALSE(channel.DuLineThroughPrompt);
    EXPECT_EQ(channel.SfdiskStep, 0);
    EXPECT_EQ(channel.DfState, 0);
    EXPECT_EQ(channel.BackupStep, 0);
    EXPECT_EQ(channel.RestoreStep, 0);
    EXPECT_EQ(channel.TarMode, 0);
    EXPECT_EQ(channel.InstallPhase, 0);
    EXPECT_TRUE(channel.TelnetBuffer.isEmpty());
    EXPECT_FALSE(channel.PromptSeen);

    // The new shell asks; nothing answers for the old operation, and nothing reads its lines.
    for (const char *l : {"Proceed anyway? (y,n) ", "/dev/scsi/host0/bus0/target0/lun0/part2 :",
                          "[ynq]", "--- Prj END", "--- PwcX END", "--- UNC", "*** ERR x"})
        line(l);
    // No "y" and no partitioner answer went out, although the lines hold exactly the questions
    // that those modes react to.
    EXPECT_TRUE(transport.sent.isEmpty()) << transport.sent.toStdString();
    EXPECT_EQ(channel.BackupStep, 0);
    EXPECT_EQ(channel.RestoreStep, 0);
    EXPECT_EQ(channel.InstallResult, 0);
    EXPECT_EQ(noops, 0);

    // The next operation's df is read by the df mode.
    channel.DfLine = "/hdd";
    // Here df breaks its entry in two because the device name is long. The first line lacks the
    // mount point and is passed over, the second has it together with the percent sign and is
    // captured.
    channel.DfState = 1;
    line("/dev/ide/host0/bus0/target0/lun0/part1");
    line("                      39062500       972  39061528   1% /hdd");
    line("BL>");
    // Still the old text: the du capture, which stands before df in the order of the modes, took
    // none of these lines.
    EXPECT_EQ(channel.DuLine, "@STATUS=");
    EXPECT_TRUE(channel.DfLine.contains("39061528")) << channel.DfLine.toStdString();
}

// ---- login dialogue ------------------------------------------------------------------------

TEST_F(ChannelTest, LoginWithEchoedPs1Line) {
    // LoginStep counts the dialogue: 1 waits for the login question, 2 for the password question,
    // 3 sends the PS1 assignment on the next line, and 4 waits for the new prompt or a refusal.
    // Both fields have to be set before the first packet.
    channel.LoginActive = true;
    channel.LoginStep = 1;
    // The question has no line end. It is answered only because the last piece of a packet is
    // handed on without waiting for one.
    feed("Welcome\r\nbox login: ");
    EXPECT_EQ(transport.sent, "root\r");
    feed("root\r\nPassword: ");
    EXPECT_EQ(transport.sent, "root\rse cret\r");
    // Any line will do here, even an empty one: it shows that the box has taken the password.
    feed("\r\n");
    EXPECT_EQ(transport.sent, "root\rse cret\rPS1=\"BL>\"\r");
    EXPECT_EQ(channel.LoginStep, 4);
    // The echo holds BL> inside the quotes. Taking it for the prompt would end the login before
    // the shell has set it.
    feed("~ > PS1=\"BL>\"\r\n");
    EXPECT_TRUE(channel.LoginActive) << "the echo of the assignment is not the prompt";
    feed("BL>");
    EXPECT_FALSE(channel.LoginActive);
    EXPECT_TRUE(channel.LoginOk);
}

// The empty line after the password sends the PS1 assignment as usual, so a refusal is noticed
// only in step 4. LoginStep stays there, and LoginOk tells the two ends apart.
TEST_F(ChannelTest, LoginRefused) {
    channel.LoginActive = true;
    channel.LoginStep = 1;
    for (const char *l : {"login: ", "Password: ", "", "Login incorrect"})
        line(l);
    EXPECT_FALSE(channel.LoginActive);
    EXPECT_FALSE(channel.LoginOk);
    EXPECT_EQ(channel.LoginStep, 4);
}

// The prompt is looked for before the word "incorrect", so a line with both counts as logged in.
TEST_F(ChannelTest, LoginSuccessWinsOnOneLine) {
    channel.LoginActive = true;
    channel.LoginStep = 4;
    line("incorrect BL>");
    EXPECT_FALSE(channel.LoginActive);
    EXPECT_TRUE(channel.LoginOk);
}

// A question that comes out of turn is not answered: sending the password at step 1 could put it
// where a login name is shown on the screen.
TEST_F(ChannelTest, LoginWaitsForItsWords) {
    channel.LoginActive = true;
    channel.LoginStep = 1;
    line("Password: ");
    EXPECT_EQ(channel.LoginStep, 1);
    EXPECT_TRUE(transport.sent.isEmpty());
    line("Login: "); // "login" is searched case-sensitively
    EXPECT_EQ(channel.LoginStep, 1);
}

// The dialogue itself refuses a setting its login cannot take, whoever started it and whenever
// the setting changed: a line break would end the login or password early and hand the rest of
// it to the box's shell.
struct RefusedLoginCase {
    const char *name;
    QString login, password;
    QString passwordAtItsPrompt; // the Password setting as edited while the login was on its way
    // What may have gone out before the refusal: nothing if the login was stopped at the first
    // question, the login alone if only the password was found bad.
    QByteArray sent;
};

void PrintTo(const RefusedLoginCase &c, std::ostream *os) {
    *os << c.name;
}

class LoginSettingRefused : public ChannelTest,
                            public ::testing::WithParamInterface<RefusedLoginCase> {};

// The settings are changed between the two questions, which works because the channel reads them
// again at each one. A check made only at the start would miss the password edited in the
// meantime.
TEST_P(LoginSettingRefused, NothingOfItIsSent) {
    const RefusedLoginCase &c = GetParam();
    settings.set("192.168.0.10", c.login, c.password);
    channel.LoginActive = true;
    channel.LoginStep = 1;
    feed("Welcome\r\nbox login: ");
    settings.set("192.168.0.10", c.login, c.passwordAtItsPrompt);
    feed("\r\nPassword: ");
    // A prompt after the refusal must not turn it into a success: the dialogue is over and LoginOk
    // stays false.
    feed("\r\nBL>");
    EXPECT_EQ(transport.sent, c.sent);
    EXPECT_FALSE(channel.LoginActive);
    EXPECT_FALSE(channel.LoginOk);
}

// A CR or a line feed ends the input at the box, so "pw\r: >/tmp/p" would give "pw" as the
// password and the rest as a command. The NUL is joined on as a QChar because a literal would end
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginSettingRefused,
    ::testing::Values(
        RefusedLoginCase{"LineBreakInTheLogin", "root\recho x >/tmp/p", "pw", "pw", ""},
        RefusedLoginCase{"NulInTheLogin", QString("root") + QChar(0) + "x", "pw", "pw", ""},
        // Both settings are looked at before the login goes out.
        RefusedLoginCase{"LineBreakInThePassword", "root", "pw\necho x >/tmp/p",
                         "pw\necho x >/tmp/p", ""},
        RefusedLoginCase{"PasswordEditedWhileTheLoginWasSent", "root", "pw", "pw\r: >/tmp/p",
                         "root\r"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- sending and waiting -------------------------------------------------------------------

TEST_F(ChannelTest, TelnetStringAddsOnlyCr) {
    // The second argument decides about the CR: "ls -l" gets one, the other two strings go out
    // unchanged. No line feed is ever added, hence "ls -l\r\ry".
    channel.TelnetString("ls -l", true);
    channel.TelnetString("\r", false);
    channel.TelnetString("y", false);
    EXPECT_EQ(transport.sent, "ls -l\r\ry");
    transport.connected = false;
    EXPECT_THROW(channel.TelnetString("ls", true), ConnectionLost);
}

// A cycle runs the pump once and pauses 10 ms. 2000 ms are 200 pauses, and the wait gives up only
// when the limit is passed, so there is one more: 201 cycles and 2010 ms.
TEST_F(ChannelTest, WaitPromptGivesUpAfter201Cycles) {
    EXPECT_FALSE(channel.WaitPrompt(2000));
    EXPECT_EQ(pump.pauses, 201);
    EXPECT_EQ(pump.pausedMs, 2010);
    EXPECT_EQ(pump.runs, 201);
}

// A negative limit is passed after the first cycle, so this is a single look at the channel. It
// differs from 0, which waits without a limit.
TEST_F(ChannelTest, WaitPromptNegativeMakesOneCycle) {
    EXPECT_FALSE(channel.WaitPrompt(-1));
    EXPECT_EQ(pump.runs, 1);
}

// The prompt arrives in cycle 5 and the wait returns after cycle 6. The extra cycle lets output
// behind a false prompt arrive and clear PromptSeen again.
TEST_F(ChannelTest, WaitPromptMakesOneMoreCycleAfterThePrompt) {
    channel.PromptSeen = true; // a prompt from before the call does not count
    pump.atRun[5] = [this] { feed("x\r\nBL>"); };
    EXPECT_TRUE(channel.WaitPrompt(0));
    EXPECT_EQ(pump.runs, 6);
}

// Cycle 201 is the last one, so the confirming cycle after the prompt no longer fits and the
// result is false.
TEST_F(ChannelTest, PromptInTheLastCycleIsNotCounted) {
    pump.atRun[201] = [this] { feed("x\r\nBL>"); };
    EXPECT_FALSE(channel.WaitPrompt(2000));
    EXPECT_EQ(pump.runs, 201);
}

// With limit 0 only the prompt or the close can end the wait. The close is noticed in the same
// cycle, the third, and is thrown instead of returned as false, so a caller can tell it from a
// timeout.
TEST_F(ChannelTest, WaitWithoutLimitEndsWhenTheConnectionCloses) {
    pump.atRun[3] = [this] { transport.connected = false; };
    EXPECT_THROW(channel.WaitPrompt(0), ConnectionLost);
    EXPECT_EQ(pump.runs, 3);
}

// The last output and the close can come in one cycle. The prompt is looked at first, so a command
// that did finish is not reported as lost.
TEST_F(ChannelTest, PromptBeforeTheCloseStillCounts) {
    pump.atRun[2] = [this] {
        feed("BL>\r\n");
        transport.connected = false;
    };
    EXPECT_TRUE(channel.WaitPrompt(0));
}

// The limit is in milliseconds, but the message speaks of seconds: 50 ms are rounded up to 1, so
// that it never says 0.
TEST_F(ChannelTest, CapturePollWithALimitGivesUp) {
    channel.BackupStep = 1;
    try {
        channel.WaitWhile([this] { return channel.BackupStep == 1; }, 50);
        ADD_FAILURE() << "the wait did not end";
    } catch (const bl::ConnectionLost &) {
        // ConnectionLost has its own handler in front of the general one, so a wrongly reported
        // close cannot pass for the timeout.
        ADD_FAILURE() << "the connection is still up";
    } catch (const bl::PlatformError &e) {
        EXPECT_TRUE(e.text().contains("did not answer within 1 seconds")) << e.what();
    }
    EXPECT_GT(pump.runs, 0);
    // a mode that ends in time ends the wait without an error
    pump.atRun[pump.runs + 2] = [this] { feed("--- Prj END\r\n"); };
    // The END line comes two cycles later, far inside the 60 seconds. The cycle is counted from
    // pump.runs because the first wait has already used up an unknown number.
    channel.WaitWhile([this] { return channel.BackupStep == 1; }, 60000);
    EXPECT_NE(channel.BackupStep, 1);
}

// WaitWhile without a limit, run three times on one pump. The cycle numbers keep counting across
// the waits: 4 ends the first, 5 the second, 7 the third.
TEST_F(ChannelTest, CapturePollEndsWithTheModeOrTheConnection) {
    channel.BackupStep = 1;
    pump.atRun[4] = [this] { feed("--- Prj END\r\n"); };
    channel.WaitWhile([this] { return channel.BackupStep == 1; });
    EXPECT_EQ(pump.runs, 4);
    EXPECT_EQ(pump.pauses, 0) << "capture polls do not pause";

    // The END line and the close in one pass: the mode ended, so no error.
    pump.atRun[5] = [this] {
        feed("--- Prc END\r\n");
        transport.connected = false;
    };
    // "Prc END" moves the step from 2 to 3 in the same cycle as the close. The condition is tested
    // before the connection, so the finished operation wins.
    EXPECT_NO_THROW(channel.WaitWhile([this] { return channel.BackupStep == 2; }));

    transport.connected = true;
    // This time nothing ends the mode, so the close is the only way out and has to raise the
    // error, or the poll would run forever.
    channel.TarMode = 1;
    pump.atRun[7] = [this] { transport.connected = false; };
    EXPECT_THROW(channel.WaitWhile([this] { return channel.TarMode > 0; }), ConnectionLost);
    EXPECT_EQ(pump.runs, 7);
}

} // namespace
