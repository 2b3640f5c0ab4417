// The Flash section's pure logic: the file check, the reading of the tools' lines, the bounded
// tool wait and the settings copy kept around a flash.
#include "core/ConnectionSettings.h"
#include "flash/FlashRun.h"
#include "flash/FlashTexts.h"
#include "flash/KeptSettings.h"
#include "flash/ToolFollower.h"
#include "flash/ToolWait.h"
#include "link/CommandChannel.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bl;

namespace {

// Feeds the flash helpers hand-made input and checks what they return, with no real box involved.
// Image checks run on files written to a temporary folder, starting from 32-byte headers built by
// the helper here. The line reader is first fed directly, then through the whole path: text enters
// the channel, is collected while the tap is on, and the wait loop passes it to the follower,
// whose state decides when a wait ends. The settings tests walk a marker through prepared, armed
// and cleared, and check that the kept files move along with it.
QByteArray header(const QByteArray &first16, const QByteArray &second16) {
    // Padding with NULs and cutting to 16 makes each field exactly 16 bytes, so the second one
    // starts at offset 16 whatever the lengths passed in.
    QByteArray h = first16.leftJustified(16, '\0', true);
    h += second16.leftJustified(16, '\0', true);
    return h;
}

// ------------------------------------------------------------------ the file check

struct CheckCase {
    const char *what;
    QByteArray bytes;
    qint64 padTo; // grow the file (sparse) to this size; 0: as it stands
    ImageKind kind;
};

class ImageCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheckTest, Classifies) {
    const CheckCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("file");
    {
        // The inner block closes the file before the check opens it; without that, buffered bytes
        // might not be on disk yet and the size could be wrong.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        if (c.padTo > 0) {
            // Growing the file by resize avoids writing gigabytes. The large case asks for
            // 4294967296 + 100 bytes, a size that would come out as 100 if it passed through 32
            // bits.
            ASSERT_TRUE(f.resize(c.padTo));
        }
    }
    const ImageCheck check = CheckImageFile(path);
    EXPECT_EQ(check.kind, c.kind) << c.what;
    EXPECT_EQ(check.size, c.padTo > 0 ? c.padTo : c.bytes.size()) << c.what;
}

// Each of these three texts is exactly 16 characters long, so it fills a header field with no
// padding, and cutting even one character makes it incomplete.
const QByteArray Cramfs = "Compressed ROMFS";
const QByteArray Fbkp = "BRIMMERLODE FBKP";
const QByteArray Mbkp = "BRIMMERLODE MBKP";

// The rows fix the order of the rules: the CRAMFS text in the second field decides first, then a
// backup signature in the first field. A backup signature needs only its own 16 bytes, so files of
// 16 and 20 bytes pass and one of 15 fails, while the CRAMFS text needs the full 32, so 31 fails.
// The literal with a NUL inside converts only up to that NUL, which leaves "Compressed" and six
// NULs in the field.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageCheckTest,
    ::testing::Values(
        CheckCase{"cramfs", header("\x45\x3d\xcd\x28", Cramfs) + QByteArray(100, 'x'), 0,
                  ImageKind::CramfsImage},
        CheckCase{"cramfs text wins over a backup signature", header(Fbkp, Cramfs), 0,
                  ImageKind::CramfsImage},
        CheckCase{"cramfs of 4 GiB + 100 bytes keeps its 64-bit size", header("", Cramfs),
                  (qint64(1) << 32) + 100, ImageKind::CramfsImage},
        CheckCase{"full backup", header(Fbkp, "") + QByteArray(40, '\0'), 0, ImageKind::FullBackup},
        CheckCase{"multiboot backup", header(Mbkp, "Test") + QByteArray(40, '\0'), 0,
                  ImageKind::MultibootBackup},
        CheckCase{"signature in other letter case", header("BRIMMERLODE fbkp", ""), 0,
                  ImageKind::NotValid},
        CheckCase{"cramfs text in other letter case", header("", "compressed romfs"), 0,
                  ImageKind::NotValid},
        CheckCase{"cramfs text cut by a NUL", header("", "Compressed\0ROMFS"), 0,
                  ImageKind::NotValid},
        CheckCase{"nothing known", QByteArray(4096, 'a'), 0, ImageKind::NotValid},
        CheckCase{"empty file", QByteArray(), 0, ImageKind::NotValid},
        CheckCase{"under 32 bytes: a multiboot backup's signature counts", Mbkp + "abcd", 0,
                  ImageKind::MultibootBackup},
        CheckCase{"under 32 bytes: a full backup's signature counts", Fbkp, 0,
                  ImageKind::FullBackup},
        CheckCase{"under 32 bytes: a cut signature does not", Fbkp.left(15), 0,
                  ImageKind::NotValid},
        CheckCase{"under 32 bytes: a cut CRAMFS text does not",
                  QByteArray(16, '\0') + Cramfs.left(10), 0, ImageKind::NotValid},
        CheckCase{"31 bytes of an image header", header("", Cramfs).left(31), 0,
                  ImageKind::NotValid}),
    ::bl::test::namedBy([](const CheckCase &c) { return std::string(c.what); }));

TEST(ImageCheck, MissingFileAndFolder) {
    QTemporaryDir dir;
    EXPECT_EQ(CheckImageFile(dir.filePath("none")).kind, ImageKind::NotValid);
    // A negative size tells a missing file from an empty one, which the table above expects to
    // report 0.
    EXPECT_LT(CheckImageFile(dir.filePath("none")).size, 0);
    EXPECT_EQ(CheckImageFile(dir.path()).kind, ImageKind::NotValid);
}

// ------------------------------------------------------------------ the tools' lines

TEST(ToolFollower, ZwStagesPerTagAlsoWhenTheyShareAPacket) {
    ToolFollower f;
    f.feed("/tmp/zw\r\n--- Zw   0 %\n--- Zw  50 %\n");
    EXPECT_EQ(f.percent("Zw"), 50);
    // -1 means that no percentage was read for the tag, which keeps it apart from a real 0 %.
    EXPECT_EQ(f.percent("Wr"), -1);
    EXPECT_FALSE(f.seen("Wr"));
    // The erase's last line and the first write lines in one packet: both runs are kept.
    f.feed("--- Zw 100 %\n--- Wr   0 %\n--- Wr  12 %\n");
    EXPECT_EQ(f.percent("Zw"), 100);
    EXPECT_EQ(f.percent("Wr"), 12);
    f.feed("--- Wr 100 %\n--- Wr 100 %\n\n--- REBOOT ---\n\n");
    EXPECT_EQ(f.percent("Wr"), 100);
    EXPECT_TRUE(f.rebootSeen());
    EXPECT_FALSE(f.hasError());
    EXPECT_FALSE(f.promptSeen());
}

TEST(ToolFollower, LinesSplitAcrossPacketsAreReadWhole) {
    ToolFollower f;
    f.feed("--- Zw 1");
    EXPECT_EQ(f.percent("Zw"), -1) << "half a line is not read";
    // This packet completes "--- Zw 100 %" and also leaves two stars behind. They are no error
    // yet; the next packet adds the third star and the rest, and only then does the line count.
    f.feed("00 %\r\n\n**");
    EXPECT_EQ(f.percent("Zw"), 100);
    EXPECT_FALSE(f.hasError());
    f.feed("* MTD WRITE OPEN ERROR!\nBL>");
    EXPECT_EQ(f.firstError(), "*** MTD WRITE OPEN ERROR!");
    EXPECT_TRUE(f.promptSeen()) << "the prompt has no line end after it";
}

TEST(ToolFollower, EndLinesErrorsAndLastLine) {
    ToolFollower f;
    f.feed("--- PwjX  96 %\n\n*** JFFS ERASE FAILURE!\n--- PwjX END\n--- PwjW 100 %\n");
    EXPECT_TRUE(f.ended("PwjX"));
    // 100 % alone does not end a stage; only the tag's END line does.
    EXPECT_FALSE(f.ended("PwjW"));
    EXPECT_EQ(f.percent("PwjX"), 96) << "END keeps the last percentage";
    EXPECT_EQ(f.errors(), QStringList{"*** JFFS ERASE FAILURE!"});
    f.feed("*** GOC WAIT TIMEOUT!\n");
    // Later errors are added behind the first, so the first one reported stays available as the
    // likely cause.
    EXPECT_EQ(f.firstError(), "*** JFFS ERASE FAILURE!");
    EXPECT_EQ(f.errors().size(), 2);
    f.feed("/tmp/zw: not found\r\n");
    EXPECT_EQ(f.lastLine(), "/tmp/zw: not found");
    // A reset must clear errors, tags and the received count together, or a second run would start
    // with results of the first.
    f.reset();
    EXPECT_FALSE(f.hasError());
    EXPECT_FALSE(f.seen("PwjX"));
    EXPECT_EQ(f.received(), 0);
}

TEST(ToolFollower, TextThatOnlyLooksLikeALineIsIgnored) {
    ToolFollower f;
    // Each line breaks the format in one way: no value, a value that is no number, no space after
    // the dashes, no percent sign. All four end in a line feed, so they are rejected as whole
    // lines and not merely held back as unfinished ones.
    f.feed("--- Prj\n--- Prj abc %\n---Prj 5 %\n--- Prj 7\n");
    EXPECT_EQ(f.percent("Prj"), -1);
    EXPECT_FALSE(f.ended("Prj"));
}

// ------------------------------------------------------------------ the bounded wait

class ToolWaitTest : public ::testing::Test {
protected:
    // The declaration order matters: the channel is built from the transport, settings and pump,
    // and the loop from the channel and follower, so each must be constructed before its user.
    // Channel and loop share one transport and pump, which lets a test steer both.
    test::FakeTransport transport;
    FixedConnection settings{"1.2.3.4", "root", "pw"};
    test::CountingPump pump;
    CommandChannel channel{transport, settings, pump};
    ToolFollower follower;
    ToolWaitLoop loop{channel, transport, pump, follower};
};

TEST_F(ToolWaitTest, EndsOnTheTestAndHandsTheTextOver) {
    loop.start();
    // The key is the pump run at which the text arrives. Text from run 3 therefore shows as the
    // third entry of the list below, and the wait ends at run 5 with four pauses of 100 ms, none
    // after the last run.
    pump.atRun[3] = [&] { channel.TnCnx1DataAvailable("--- Zw  50 %\n"); };
    pump.atRun[5] = [&] { channel.TnCnx1DataAvailable("--- Zw 100 %\n--- Wr   1 %\n"); };
    std::vector<int> shown;
    const ToolWaitEnd end = loop.wait([&] { return follower.percent("Zw") >= 100; }, {0, 0}, 100,
                                      [&] { shown.push_back(follower.percent("Zw")); });
    EXPECT_EQ(end, ToolWaitEnd::Done);
    EXPECT_EQ(pump.runs, 5);
    EXPECT_EQ(shown, (std::vector<int>{-1, -1, 50, 50, 100}));
    EXPECT_EQ(pump.pausedMs, 400) << "100 ms between the cycles";
    // The write line came in the same packet as the line that ended the wait; it must reach the
    // follower too, or the next stage would miss its start.
    EXPECT_EQ(follower.percent("Wr"), 1);
    loop.stop();
    EXPECT_FALSE(channel.ToolTextOn);
}

TEST_F(ToolWaitTest, LostConnectionAndStall) {
    loop.start();
    pump.atRun[4] = [&] {
        channel.TnCnx1DataAvailable("--- Zw  10 %\n");
        transport.connected = false;
    };
    EXPECT_EQ(loop.wait([] { return false; }, {0, 0}, 0), ToolWaitEnd::ConnectionLost);
    EXPECT_EQ(follower.percent("Zw"), 10) << "what came before the drop is read first";

    // The connection has to be up again, with no handler left to cut it, or the next two waits
    // would end as lost before reaching their limits.
    transport.connected = true;
    pump.atRun.clear();
    // The condition is never true and no text arrives, so only a limit can end the wait. The first
    // number gives a stall, the second a timeout, and a 0 leaves that limit out.
    EXPECT_EQ(loop.wait([] { return false; }, {30, 0}, 0), ToolWaitEnd::Stalled);
    EXPECT_EQ(loop.wait([] { return false; }, {0, 30}, 0), ToolWaitEnd::TimedOut);
}

TEST_F(ToolWaitTest, TheTapTakesTheTextBesideTheCaptureMode) {
    channel.BackupStep = 1;
    channel.TnCnx1DataAvailable("--- Prj  50 %\n");
    EXPECT_TRUE(channel.ToolText.isEmpty()) << "only while it is on";
    loop.start();
    channel.TnCnx1DataAvailable("--- Prj END\n--- Prc   3 %\n");
    EXPECT_EQ(channel.BackupStep, 2) << "the mode reads its lines as before";
    // An end line split across two packets: the mode sees two pieces, the tap one line.
    channel.TnCnx1DataAvailable("--- Prc EN");
    channel.TnCnx1DataAvailable("D\n");
    EXPECT_EQ(channel.BackupStep, 2);
    // Text stays in the channel until it is read here; the follower knows nothing of it before
    // this call.
    loop.read();
    EXPECT_TRUE(follower.ended("Prj"));
    EXPECT_TRUE(follower.ended("Prc"));
    EXPECT_EQ(follower.percent("Prc"), 3);
    EXPECT_EQ(follower.percent("Prj"), -1) << "what came before the tap was on is not in it";
    loop.stop();
    channel.TnCnx1DataAvailable("--- Prc  99 %\n");
    loop.read();
    EXPECT_EQ(follower.percent("Prc"), 3);
}

// ------------------------------------------------------------------ the kept settings copy

class KeptSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The trailing separator is needed because a test appends sub-folder names directly. The
    // folder itself is not created here, so a test makes it first, by mkpath or through write().
    QString settings() const { return dir.filePath("settings") + "/"; }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and
    // the calling test carries on.
    void write(const QString &folder, const QString &name, const QByteArray &bytes) {
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &folder, const QString &name) {
        QFile f(QDir(folder).filePath(name));
        // A missing file and an empty one both give empty bytes, so a comparison with non-empty
        // text also proves that the file exists.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(KeptSettingsTest, PendingMarker) {
    QDir().mkpath(settings());
    EXPECT_FALSE(kept::restorePending(settings()));
    ASSERT_TRUE(kept::setRestorePending(settings(), true));
    EXPECT_TRUE(kept::restorePending(settings()));
    EXPECT_TRUE(kept::restorePending(dir.filePath("settings"))) << "with or without separator";
    ASSERT_TRUE(kept::setRestorePending(settings(), false));
    EXPECT_FALSE(kept::restorePending(settings()));
    EXPECT_TRUE(kept::setRestorePending(settings(), false)) << "clearing twice is fine";
}

TEST_F(KeptSettingsTest, PreparedMarkerCountsOnlyOnceArmedAndRecordsTheDate) {
    QDir().mkpath(settings());
    const QDateTime taken(QDate(2026, 3, 4), QTime(5, 6, 7));
    ASSERT_TRUE(kept::prepareRestorePending(settings(), taken));
    EXPECT_FALSE(kept::restorePending(settings())) << "the erase has not started";
    // Dropping takes back a prepared marker that was never armed. It has to be prepared again
    // below before it can be armed.
    kept::dropPreparedMarker(settings());
    EXPECT_FALSE(QFileInfo::exists(QDir(settings()).filePath(kept::PreparedMarker)));
    ASSERT_TRUE(kept::prepareRestorePending(settings(), taken));
    ASSERT_TRUE(kept::armRestorePending(settings()));
    EXPECT_TRUE(kept::restorePending(settings()));
    EXPECT_EQ(kept::keptDate(settings()), taken);
    EXPECT_EQ(kept::shownDate(kept::keptDate(settings())), "2026-03-04 05:06:07");
}

TEST_F(KeptSettingsTest, CopySetAsideGoesIntoADatedSubFolderAndCanComeBack) {
    write(settings(), "bouquets", "kept bouquets");
    write(settings(), "satellites.xml", "kept satellites");
    ASSERT_TRUE(
        kept::prepareRestorePending(settings(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));
    ASSERT_TRUE(kept::armRestorePending(settings()));
    // Occupies the very name that the marker's date produces, so the move has to pick the next
    // free one, ending in " (2)".
    write(settings() + "kept copy 2026-01-02 03.04.05", "other", "an earlier one");

    const QString sub = kept::moveKeptCopyAside(settings());
    ASSERT_FALSE(sub.isEmpty());
    EXPECT_EQ(QFileInfo(sub).fileName(), "kept copy 2026-01-02 03.04.05 (2)") << "never over one";
    EXPECT_EQ(read(sub, "bouquets"), "kept bouquets");
    EXPECT_EQ(read(sub, "satellites.xml"), "kept satellites");
    EXPECT_FALSE(kept::restorePending(settings()));
    // Hidden files are listed as well, so a marker left behind at the top level would be noticed.
    EXPECT_TRUE(QDir(settings()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(read(settings() + "kept copy 2026-01-02 03.04.05", "other"), "an earlier one");

    // Moving back undoes the whole step: the files return, the copy is pending again and the
    // emptied sub-folder goes.
    ASSERT_TRUE(kept::moveBack(settings(), sub));
    EXPECT_EQ(read(settings(), "bouquets"), "kept bouquets");
    EXPECT_TRUE(kept::restorePending(settings()));
    EXPECT_FALSE(QFileInfo::exists(sub));
}

TEST_F(KeptSettingsTest, SendAsksOnlyWithAKeptCopy) {
    bl::test::ScriptedPrompts prompts;
    QDir().mkpath(settings());
    EXPECT_TRUE(kept::confirmSend(prompts, settings()));
    EXPECT_TRUE(prompts.messages.empty());
    write(settings(), "bouquets", "kept");
    ASSERT_TRUE(kept::setRestorePending(settings(), true));
    struct Case {
        MsgResult answer;
        bool sends;
        bool stillPending;
    };
    // The order is needed: Cancel and Yes leave the marker in place for the next round, while No
    // sets the copy aside and clears it, so No must come last.
    for (const Case &c : {Case{MsgResult::Cancel, false, true}, Case{MsgResult::Yes, true, true},
                          Case{MsgResult::No, true, false}}) {
        prompts.answers = {c.answer};
        EXPECT_EQ(kept::confirmSend(prompts, settings()), c.sends);
        EXPECT_EQ(prompts.messages.back().buttons, MsgButtons::YesNoCancel);
        EXPECT_EQ(kept::restorePending(settings()), c.stillPending);
    }
    // Just one sub-folder after three answers shows that only No moved the copy.
    EXPECT_EQ(QDir(settings()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

} // namespace

// A tool's line quoted in a failure message is cut to a short piece: a box that sends one endless
// line does not make a message of megabytes.
TEST(FlashTexts, BoxLinesAreQuotedShort) {
    const QString endless = QStringLiteral("*** ") + QString(1000000, u'x');
    for (const QString &text :
         {bl::flashtexts::boxReported(endless), bl::flashtexts::writerEnded(endless)}) {
        // The start of the line must survive the cut. The failure output is limited to 80
        // characters so that an uncut text would not flood the log.
        EXPECT_TRUE(text.contains(QStringLiteral("*** xxx"))) << text.left(80).toStdString();
        EXPECT_LT(text.size(), 300);
    }
    // A line that is already short is quoted whole, with nothing added or cut.
    EXPECT_EQ(bl::flashtexts::boxReported(QStringLiteral("*** JIMG WRITE ERROR!")),
              QStringLiteral("The box reported: *** JIMG WRITE ERROR!"));
}
