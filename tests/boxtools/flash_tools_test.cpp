// The flash tools zw, pw and pr under qemu-ppc, with plain files as the flash partitions.
#include "BoxRoot.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace bl::test;

namespace {

constexpr uint32_t kJffsSize = 0x1C0000; // 1,835,008: the JFFS scale and partition
// Divisor of the percentages in the second stage of pw and pr. It is far larger than the test
// partition, so a full 256 KiB copy ends at 262144 * 100 / 6291456 = 4 %, not at 100.
constexpr int64_t kCramfsScale = 0x600000;
constexpr uint32_t kSmallPartition = 0x40000; // 256 KiB stands in for the CRAMFS partition
const std::string kReboot = "\n--- REBOOT ---\n\n";

std::string ff(size_t n) {
    return std::string(n, '\xff');
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Waits until the traced tool has tried to open the go-ahead marker `tries` times.
bool waitForMarkerTries(const BoxRoot &box, size_t tries) {
    // Polls for about 30 seconds at most (600 rounds of 50 ms), so a tool that stops trying makes
    // the test fail instead of hang. The tool must have been started with strace on, otherwise
    // there is no trace to count in.
    for (int i = 0; i < 600; ++i) {
        if (count(box.traceLog(), "open(\"/tmp/goc\"") >= tries)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Every failed try to open the marker that is followed by another try has a pause between them.
void expectPausesBetweenTries(const BoxRoot &box) {
    std::vector<std::string> lines;
    std::istringstream log(box.traceLog());
    for (std::string line; std::getline(log, line);) {
        // Keeps the lines that look like a system call or its result, so that other log text
        // cannot come between a failed open and the pause expected right after it.
        if (line.find(" = ") != std::string::npos || line.find('(') != std::string::npos)
            lines.push_back(line);
    }
    size_t tries = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("open(\"/tmp/goc\"") == std::string::npos)
            continue;
        ++tries;
        bool failed = lines[i].find("= -1") != std::string::npos;
        bool another = false;
        // The last try is exempt from the pause rule: after it the tool has either found the
        // marker or given up. Only a failed open with a later open behind it is checked.
        for (size_t j = i + 1; j < lines.size() && !another; ++j)
            another = lines[j].find("open(\"/tmp/goc\"") != std::string::npos;
        if (failed && another) {
            ASSERT_LT(i + 1, lines.size());
            // The very next recorded call has to be the sleep. A tool that did other work first,
            // or retried at once in a busy loop, would fail here.
            EXPECT_NE(lines[i + 1].find("nanosleep("), std::string::npos)
                << "after a failed try: " << lines[i + 1];
        }
    }
    // With fewer than two tries the loop above has nothing to compare and would pass without
    // proving anything.
    EXPECT_GE(tries, 2u);
}

class FlashTools : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this root starts fresh every time. Tests
    // that loop over cases declare a local box that hides this one, because files left by one case
    // would change the next.
    BoxRoot box;
};

// ---------------------------------------------------------------- zw

struct ZwCase {
    const char *name;
    size_t imageSize;
    uint32_t eraseSize; // /dev/mtd/3
    uint32_t writeSize; // /dev/mtd/0
    bool tmpRb;
    bool varRb;
    const char *rebootLog;
};

// The sizes cover the block arithmetic: 100 bytes is a single partial block, 150000 is two full
// blocks plus 18928 bytes, and 262144 is exactly four blocks with no rest. The reboot flags cover
// each tool alone and both together.
const ZwCase kZwCases[] = {
    {"image of 100 bytes, /tmp/rb missing", 100, kJffsSize, kSmallPartition, false, true, "var\n"},
    {"image of three blocks, both reboot tools", 150000, kSmallPartition, kSmallPartition, true,
     true, "tmp\nvar\n"},
    {"image filling the partition", kSmallPartition, kSmallPartition, kSmallPartition, true, false,
     "tmp\n"},
};

TEST_F(FlashTools, ZwErasesWritesAndReboots) {
    for (const auto &c : kZwCases) {
        SCOPED_TRACE(c.name);
        BoxRoot box;
        std::string image = randomBytes(c.imageSize, 1);
        box.write("/tmp/img", image);
        // The two fill bytes differ from each other and from 0xFF, so an erased area, an untouched
        // area and a written one can be told apart afterwards.
        box.fill("/dev/mtd/3", c.eraseSize, 0x00);
        box.fill("/dev/mtd/0", c.writeSize, 0x55);
        box.install("zw", "/tmp/zw");
        if (c.tmpRb)
            box.rebootStandIn("/tmp/rb", "tmp");
        if (c.varRb)
            box.rebootStandIn("/var/tmp/rb", "var");

        RunResult r = box.run({"/tmp/zw"});

        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // Erase lines show the position before each block and so stop short of 100, which is why a
        // closing line follows. Copy lines show the position after each block, so 100 comes twice:
        // 150000 bytes give 43, 87, 100 and then the closing 100.
        std::string expected =
            eraseLines("Zw", c.eraseSize) + progressLine("Zw", 100) +
            copyLines("Wr", static_cast<int64_t>(c.imageSize), static_cast<int64_t>(c.imageSize)) +
            progressLine("Wr", 100) + kReboot;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err.find("***"), std::string::npos) << r.err;
        EXPECT_EQ(box.read("/dev/mtd/3"), ff(c.eraseSize)) << "the erased area is all 0xFF";
        std::string written = box.read("/dev/mtd/0");
        // This has to be an assertion that stops the test: substr throws when its start lies
        // beyond the end of a string that came out too short.
        ASSERT_EQ(written.size(), c.writeSize) << "the partition file keeps its size";
        EXPECT_EQ(written.substr(0, c.imageSize), image);
        // The subtraction is unsigned, so a case must not have an image larger than writeSize. For
        // the image that fills the partition both sides are empty strings.
        EXPECT_EQ(written.substr(c.imageSize), std::string(c.writeSize - c.imageSize, '\x55'))
            << "zw does not erase /dev/mtd/0 itself";
        EXPECT_EQ(box.rebootLog(), c.rebootLog);
    }
}

// Checks literal text and counts, so a mistake shared by the tool and the line-building helpers
// would still show up here.
TEST_F(FlashTools, ZwLinesOfThePartsCases) {
    // 1,835,008 bytes at 64 KiB: 28 erase lines, 0 to 96, two leading blanks below 10 %;
    // the 100-byte image gives two "Wr 100" lines.
    box.write("/tmp/img", randomBytes(100, 2));
    box.fill("/dev/mtd/3", kJffsSize, 0);
    box.fill("/dev/mtd/0", kSmallPartition, 0);
    box.install("zw", "/tmp/zw");
    RunResult r = box.run({"/tmp/zw"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // 28 erase lines plus the closing 100. Block n shows n * 100 / 28 rounded down, which gives 0,
    // 3, 7 and 10 at the start and 2700 / 28 = 96 for the last block.
    EXPECT_EQ(count(r.out, "--- Zw "), 29u);
    // Position 0 means that the output begins with these lines, with nothing printed before them.
    EXPECT_EQ(r.out.find("--- Zw   0 %\n--- Zw   3 %\n--- Zw   7 %\n--- Zw  10 %\n"), 0u);
    EXPECT_NE(r.out.find("--- Zw  96 %\n--- Zw 100 %\n--- Wr 100 %\n--- Wr 100 %\n"),
              std::string::npos);
    EXPECT_EQ(count(r.out, "--- Wr 100 %\n"), 2u);
}

struct FailCase {
    const char *name;
    std::function<void(BoxRoot &)> setup;
    std::vector<std::pair<std::string, std::string>> binds;
    // Both streams are compared in full. The standard output expected before an error also fixes
    // the moment of the failure: it shows which steps the tool had already completed.
    std::string out;
    std::string err;
    // Zero for the cases in which the tool reports a problem on standard error but carries on to
    // the end.
    int exitStatus;
};

void runFailCases(const char *tool, const std::vector<FailCase> &cases,
                  const std::function<void(const FailCase &, BoxRoot &)> &check = {}) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxRoot box;
        c.setup(box);
        box.install(tool, std::string("/tmp/") + tool);
        box.rebootStandIn("/tmp/rb", "tmp");
        box.rebootStandIn("/var/tmp/rb", "var");
        RunOptions options;
        options.binds = c.binds;
        RunResult r = box.run({std::string("/tmp/") + tool}, options);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (c.exitStatus != 0) {
            EXPECT_EQ(box.rebootLog(), "") << "no reboot after a failure";
        }
        // The default is an empty function object, which tests as false. The check runs while the
        // box still exists, so it can read the partitions.
        if (check)
            check(c, box);
    }
}

TEST_F(FlashTools, ZwFailures) {
    const std::string image = randomBytes(100000, 3);
    // A box in which zw would succeed. Each case starts from it and breaks one thing, so the error
    // can only come from that change. The lambdas hold references to local variables, which is
    // valid because the cases run before this test returns.
    auto ready = [&](BoxRoot &b) {
        b.write("/tmp/img", image);
        b.fill("/dev/mtd/3", kSmallPartition, 0);
        b.fill("/dev/mtd/0", kSmallPartition, 0x55);
    };
    const std::string erased = eraseLines("Zw", kSmallPartition) + progressLine("Zw", 100);
    // Bound over a partition, it can still be opened but does not answer the flash query, so the
    // tool gets past its open check and fails at the next step.
    const std::string nullDev = "/dev/null";
    std::vector<FailCase> cases = {
        {"no image",
         [&](BoxRoot &b) {
             ready(b);
             b.remove("/tmp/img");
         },
         {},
         "",
         "\n*** IMG OPEN ERROR!\n",
         1},
        {"empty image",
         [&](BoxRoot &b) {
             ready(b);
             b.write("/tmp/img", "");
         },
         {},
         "",
         "\n*** IMG SIZE=0!\n",
         1},
        {"no /dev/mtd/3",
         [&](BoxRoot &b) {
             ready(b);
             b.remove("/dev/mtd/3");
         },
         {},
         "",
         "\n*** MTD OPEN ERROR!\n",
         1},
        {"/dev/mtd/3 is no flash device",
         ready,
         {{nullDev, "/dev/mtd/3"}},
         "",
         "\n*** MTD GETINFO ERROR!\n",
         1},
        {"no /dev/mtd/0",
         [&](BoxRoot &b) {
             // The erase lines are expected here because zw opens the partition it writes only
             // after erasing the other one. The failure therefore comes when /dev/mtd/3 is already
             // blank.
             ready(b);
             b.remove("/dev/mtd/0");
         },
         {},
         erased,
         "\n*** MTD WRITE OPEN ERROR!\n",
         1},
        {"/dev/mtd/0 is no flash device",
         ready,
         {{nullDev, "/dev/mtd/0"}},
         erased,
         "\n*** MTD GETINFO ERROR!\n",
         1},
        {"image larger than /dev/mtd/0: the short write is an error",
         [&](BoxRoot &b) {
             ready(b);
             // The first block of 65536 bytes fits and prints 65 %. The second needs 34464 bytes
             // but finds only 14464 left, so the write comes up short and no second progress line
             // appears.
             b.fill("/dev/mtd/0", 80000, 0x55);
         },
         {},
         erased + progressLine("Wr", 65536 * 100 / 100000),
         "\n*** MTD WRITE ERROR!\n",
         1},
        {"a block that cannot be erased is reported and skipped",
         [&](BoxRoot &b) {
             ready(b);
             // Two whole blocks and 100 bytes over. The tail is less than an erase block, so
             // erasing it fails, while zw still writes the image to /dev/mtd/0 and ends with
             // status 0.
             b.fill("/dev/mtd/3", 2 * 65536 + 100, 0);
         },
         {},
         eraseLines("Zw", 2 * 65536 + 100) + progressLine("Zw", 100) +
             copyLines("Wr", 100000, 100000) + progressLine("Wr", 100) + kReboot,
         "\n*** MTD ERASE FAILURE!\n",
         0},
    };
    runFailCases("zw", cases, [&](const FailCase &c, BoxRoot &b) {
        // These errors come before anything is written, so the fill byte must survive. The message
        // is used to pick the cases; the query error is left out because its text is the same for
        // both partitions.
        if (c.err == "\n*** IMG OPEN ERROR!\n" || c.err == "\n*** IMG SIZE=0!\n" ||
            c.err == "\n*** MTD OPEN ERROR!\n") {
            EXPECT_EQ(b.read("/dev/mtd/0"), std::string(kSmallPartition, '\x55'))
                << "the flash is untouched";
        }
        if (c.exitStatus == 0) {
            std::string mtd3 = b.read("/dev/mtd/3");
            // Only the two whole blocks must be blank; the state of the 100-byte tail is left
            // open.
            EXPECT_EQ(mtd3.substr(0, 2 * 65536), ff(2 * 65536));
            EXPECT_EQ(b.read("/dev/mtd/0").substr(0, image.size()), image);
        }
        if (c.err == "\n*** MTD WRITE ERROR!\n") {
            EXPECT_EQ(b.read("/dev/mtd/0").size(), 80000u) << "the partition did not grow";
        }
    });
}

// ---------------------------------------------------------------- pw

std::string pwFirstStage(uint32_t jimgSize, uint32_t partition = kJffsSize) {
    // Unlike zw, pw measures against a fixed scale and not against the image size, and closes with
    // an END line instead of 100. An image of 100000 bytes therefore shows 3 and 5 %. The
    // partition size affects the erase lines only.
    return eraseLines("PwjX", partition) + "--- PwjX END\n" +
           copyLines("PwjW", jimgSize, kJffsSize) + "--- PwjW END\n";
}

// Same pattern on the larger scale: 100000 bytes give two lines that both read 1 %.
std::string pwSecondStage(uint32_t cimgSize, uint32_t partition = kSmallPartition) {
    return eraseLines("PwcX", partition) + "--- PwcX END\n" +
           copyLines("PwcW", cimgSize, kCramfsScale) + "--- PwcW END\n";
}

struct PwCase {
    const char *name;
    uint32_t jimgSize;
};

TEST_F(FlashTools, PwWritesBothPartitionsAndReboots) {
    // A full image, and one shorter than the partition (its last value stays below 100 and the
    // rest of the partition stays erased).
    const PwCase cases[] = {{"full JFFS image", kJffsSize}, {"short JFFS image", 100000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxRoot box;
        std::string jimg = randomBytes(c.jimgSize, 4), cimg = randomBytes(100000, 5);
        box.write("/tmp/jimg", jimg);
        box.write("/tmp/cimg", cimg);
        // With the marker in place from the start, pw goes straight on to the second stage. The
        // tests put different text in it, and its presence is what counts.
        box.write("/tmp/goc", "any");
        box.fill("/dev/mtd/1", kJffsSize, 0);
        box.fill("/dev/mtd/0", kSmallPartition, 0);
        box.install("pw", "/tmp/pw");
        box.rebootStandIn("/tmp/rb", "tmp");
        box.rebootStandIn("/var/tmp/rb", "var");

        RunResult r = box.run({"/tmp/pw"});

        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, pwFirstStage(c.jimgSize) + pwSecondStage(100000) + kReboot);
        EXPECT_EQ(r.err, "");
        // The 0xFF tail shows that pw erases the whole partition and not just the part the image
        // needs: for the short image 1735008 bytes stay blank. For the full image the tail is
        // empty.
        EXPECT_EQ(box.read("/dev/mtd/1"), jimg + ff(kJffsSize - c.jimgSize));
        EXPECT_EQ(box.read("/dev/mtd/0"), cimg + ff(kSmallPartition - 100000));
        EXPECT_EQ(box.rebootLog(), "tmp\nvar\n");
    }
}

TEST_F(FlashTools, PwWaitsForTheMarkerBeforeTheSecondStage) {
    std::string jimg = randomBytes(kJffsSize, 6), cimg = randomBytes(200000, 7);
    box.write("/tmp/jimg", jimg);
    box.fill("/dev/mtd/1", kJffsSize, 0);
    // 0x33 is neither the erased value nor zero, so an early erase or write of this partition
    // would be noticed while pw waits.
    box.fill("/dev/mtd/0", kSmallPartition, 0x33);
    box.install("pw", "/tmp/pw");
    box.rebootStandIn("/tmp/rb", "tmp");
    RunOptions traced;
    traced.strace = true;
    BoxProcess pw = box.start({"/tmp/pw"}, traced);

    ASSERT_TRUE(pw.waitForOutput("--- PwjW END\n")) << pw.out();
    // Three tries prove that pw is inside its waiting loop, so the checks that follow look at a
    // settled state and not at a moment between two steps.
    ASSERT_TRUE(waitForMarkerTries(box, 3));
    EXPECT_TRUE(pw.running()) << "pw waits for /tmp/goc";
    EXPECT_EQ(pw.out(), pwFirstStage(kJffsSize));
    EXPECT_EQ(box.read("/dev/mtd/0"), std::string(kSmallPartition, '\x33'));
    EXPECT_EQ(box.read("/dev/mtd/1"), jimg);

    // What the program does: remove the first image, upload the second, then the marker.
    box.remove("/tmp/jimg");
    // The image must be complete before the marker appears. In the other order pw could wake up
    // and find /tmp/cimg missing or half written, after which the second partition would be wrong.
    box.write("/tmp/cimg", cimg);
    box.write("/tmp/goc", "pw");
    // The result holds the output from the very start, including what waitForOutput has already
    // read, so it is compared with both stages.
    RunResult r = pw.finish();

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, pwFirstStage(kJffsSize) + pwSecondStage(200000) + kReboot);
    EXPECT_EQ(box.read("/dev/mtd/0"), cimg + ff(kSmallPartition - 200000));
    EXPECT_EQ(box.rebootLog(), "tmp\n");
    // Done after the end of the process, when the trace is complete.
    expectPausesBetweenTries(box);
}

TEST_F(FlashTools, PwGivesUpWaitingForTheMarker) {
    // A test build of pw with a short bound (4 tries 50 ms apart); the shipped one waits longer.
    box.write("/tmp/jimg", randomBytes(1000, 8));
    // The second image is ready, so the marker is the only thing missing and the timeout cannot be
    // confused with an open error.
    box.write("/tmp/cimg", randomBytes(1000, 9));
    box.fill("/dev/mtd/1", kJffsSize, 0);
    box.fill("/dev/mtd/0", kSmallPartition, 0x33);
    box.install("pw_shortwait", "/tmp/pw");
    box.rebootStandIn("/tmp/rb", "tmp");
    RunOptions traced;
    traced.strace = true;
    RunResult r = box.run({"/tmp/pw"}, traced);
    EXPECT_EQ(r.exitStatus, 1);
    // The first stage is finished and the first partition rewritten when pw gives up. The second
    // one keeps its old content and no reboot follows.
    EXPECT_EQ(r.out, pwFirstStage(1000));
    EXPECT_EQ(r.err, "\n*** GOC WAIT TIMEOUT!\n");
    EXPECT_EQ(box.read("/dev/mtd/0"), std::string(kSmallPartition, '\x33'));
    EXPECT_EQ(box.rebootLog(), "");
    EXPECT_EQ(count(box.traceLog(), "open(\"/tmp/goc\""), 4u);
    // One more pause than the gaps between four tries: pw also sleeps after the last failed one
    // before it reports the timeout.
    EXPECT_GE(count(box.traceLog(), "nanosleep("), 4u);
    expectPausesBetweenTries(box);
}

TEST_F(FlashTools, PwFailures) {
    const std::string nullDev = "/dev/null";
    auto ready = [](BoxRoot &b) {
        b.write("/tmp/jimg", randomBytes(100000, 10));
        b.write("/tmp/cimg", randomBytes(100000, 11));
        b.write("/tmp/goc", "x");
        b.fill("/dev/mtd/1", kJffsSize, 0);
        b.fill("/dev/mtd/0", kSmallPartition, 0);
    };
    // Builds a setup that removes one file from a working box. Everything is captured by value
    // because the returned lambda is called after this one has returned.
    auto without = [ready](const char *path) {
        return [ready, path](BoxRoot &b) {
            ready(b);
            b.remove(path);
        };
    };
    const std::string stage1 = pwFirstStage(100000);
    const std::string erased1 = eraseLines("PwjX", kJffsSize) + "--- PwjX END\n";
    std::vector<FailCase> cases = {
        {"no /tmp/jimg", without("/tmp/jimg"), {}, "", "\n*** JIMG OPEN ERROR!\n", 1},
        {"no /dev/mtd/1", without("/dev/mtd/1"), {}, "", "\n*** JFFS WRITE OPEN ERROR!\n", 1},
        {"/dev/mtd/1 is no flash device",
         ready,
         {{nullDev, "/dev/mtd/1"}},
         "",
         "\n*** MTD GETINFO ERROR!\n",
         1},
        {"/tmp/jimg cannot be read",
         [ready](BoxRoot &b) {
             ready(b);
             b.remove("/tmp/jimg");
             // A folder can be opened for reading, but reading from it fails, even for root. That
             // reaches the read error, which comes after the partition has been erased, as the
             // expected output shows.
             std::filesystem::create_directory(b.host("/tmp/jimg"));
         },
         {},
         erased1,
         "\n*** JIMG READ ERROR!\n",
         1},
        {"/tmp/jimg larger than the partition",
         [ready](BoxRoot &b) {
             ready(b);
             // The partition takes exactly one block, shown as 65536 * 100 / 1835008 = 3 %. The
             // remaining 34464 bytes of the image have no room.
             b.fill("/dev/mtd/1", 65536, 0);
         },
         {},
         eraseLines("PwjX", 65536) + "--- PwjX END\n" + progressLine("PwjW", 3),
         "\n*** JFFS WRITE ERROR!\n",
         1},
        {"no /tmp/cimg", without("/tmp/cimg"), {}, stage1, "\n*** CIMG OPEN ERROR!\n", 1},
        {"no /dev/mtd/0", without("/dev/mtd/0"), {}, stage1, "\n*** CRAMFS WRITE OPEN ERROR!\n", 1},
        {"/dev/mtd/0 is no flash device",
         ready,
         {{nullDev, "/dev/mtd/0"}},
         stage1,
         "\n*** MTD GETINFO ERROR!\n",
         1},
        {"a JFFS block that cannot be erased is reported and skipped",
         [ready](BoxRoot &b) {
             ready(b);
             // The image of 100000 bytes fits into the two blocks that can be erased, so only the
             // erase of the 100-byte tail fails and both stages run on to the reboot.
             b.fill("/dev/mtd/1", 2 * 65536 + 100, 0);
         },
         {},
         pwFirstStage(100000, 2 * 65536 + 100) + pwSecondStage(100000) + kReboot,
         "\n*** JFFS ERASE FAILURE!\n",
         0},
        {"a CRAMFS block that cannot be erased is reported and skipped",
         [ready](BoxRoot &b) {
             ready(b);
             // 165536 bytes are two whole blocks and a tail of 34464. The image ends inside the
             // second block, so the tail that cannot be erased does not get in its way.
             b.fill("/dev/mtd/0", 65536 + 100000, 0);
         },
         {},
         stage1 + pwSecondStage(100000, 65536 + 100000) + kReboot,
         "\n*** CRAMFS ERASE FAILURE!\n",
         0},
    };
    runFailCases("pw", cases);
}

// ---------------------------------------------------------------- pr

struct PrCase {
    const char *name;
    uint32_t jffsSize;
};

TEST_F(FlashTools, PrReadsBothPartitions) {
    // Exactly the scale (ends with 100 and the end line), smaller (below 100), larger (above).
    const PrCase cases[] = {{"JFFS partition of 1,835,008 bytes", kJffsSize},
                            {"smaller partition", 131072},
                            {"larger partition", 0x200000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxRoot box;
        std::string jffs = randomBytes(c.jffsSize, 12), cramfs = randomBytes(kSmallPartition, 13);
        box.write("/dev/mtd/1", jffs);
        box.write("/dev/mtd/0", cramfs);
        box.write("/tmp/goc", "pr");
        box.install("pr", "/tmp/pr");

        RunResult r = box.run({"/tmp/pr"});

        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // The scale is fixed, so the last value depends on the partition: 131072 bytes end at 7 %,
        // 1835008 at 100 % and 2097152 at 114 %. Values above 100 are expected and must not be
        // clamped.
        EXPECT_EQ(r.out, copyLines("Prj", c.jffsSize, kJffsSize) + "--- Prj END\n" +
                             copyLines("Prc", kSmallPartition, kCramfsScale) + "--- Prc END\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(box.read("/tmp/jimg"), jffs);
        EXPECT_EQ(box.read("/tmp/cimg"), cramfs);
        for (const char *image : {"/tmp/jimg", "/tmp/cimg"}) {
            struct stat st {};
            ASSERT_EQ(stat(box.host(image).c_str(), &st), 0);
            // The mask drops the file type bits, leaving exactly the permission bits to compare.
            EXPECT_EQ(st.st_mode & 0777, 0644u) << image << " readable for the FTP server";
        }
        if (c.jffsSize == kJffsSize) {
            EXPECT_NE(r.out.find("--- Prj 100 %\n--- Prj END\n"), std::string::npos);
        }
    }
}

TEST_F(FlashTools, PrHandsOverTheFirstImageBeforeReadingTheSecond) {
    std::string jffs = randomBytes(kJffsSize, 14), cramfs = randomBytes(kSmallPartition, 15);
    box.write("/dev/mtd/1", jffs);
    box.write("/dev/mtd/0", cramfs);
    box.install("pr", "/tmp/pr");
    RunOptions traced;
    traced.strace = true;
    BoxProcess pr = box.start({"/tmp/pr"}, traced);

    ASSERT_TRUE(pr.waitForOutput("--- Prj END\n")) << pr.out();
    // Every byte of the first image is there when the end line arrives.
    EXPECT_EQ(box.read("/tmp/jimg"), jffs);
    // The end line is the signal to fetch the first image, and pr then has to keep waiting.
    // Repeated tries show that it does so before the second file is looked for.
    ASSERT_TRUE(waitForMarkerTries(box, 3));
    EXPECT_TRUE(pr.running());
    EXPECT_FALSE(box.exists("/tmp/cimg")) << "only one image in /tmp at a time";

    // Freeing the first image before giving the marker keeps the two images from sharing /tmp,
    // which is RAM on the box.
    box.remove("/tmp/jimg");
    box.write("/tmp/goc", "pr");
    RunResult r = pr.finish();
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, copyLines("Prj", kJffsSize, kJffsSize) + "--- Prj END\n" +
                         copyLines("Prc", kSmallPartition, kCramfsScale) + "--- Prc END\n");
    EXPECT_EQ(box.read("/tmp/cimg"), cramfs);
    // The second stage must not bring the first image back.
    EXPECT_FALSE(box.exists("/tmp/jimg"));
    expectPausesBetweenTries(box);
}

TEST_F(FlashTools, PrDoesNotTruncateAnExistingImage) {
    std::string jffs = randomBytes(kJffsSize, 16);
    box.write("/dev/mtd/1", jffs);
    box.write("/dev/mtd/0", randomBytes(65536, 17));
    // Longer than the partition by 5000 bytes. The read overwrites the front and leaves those
    // bytes as a tail, so the size of a file that existed before does not tell the size of the
    // image.
    box.fill("/tmp/jimg", kJffsSize + 5000, 'A');
    box.write("/tmp/goc", "pr");
    box.install("pr", "/tmp/pr");
    RunResult r = box.run({"/tmp/pr"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(box.read("/tmp/jimg"), jffs + std::string(5000, 'A'));
}

TEST_F(FlashTools, PrGivesUpWaitingForTheMarker) {
    box.write("/dev/mtd/1", randomBytes(65536, 18));
    box.write("/dev/mtd/0", randomBytes(65536, 19));
    box.install("pr_shortwait", "/tmp/pr");
    RunResult r = box.run({"/tmp/pr"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, copyLines("Prj", 65536, kJffsSize) + "--- Prj END\n");
    EXPECT_EQ(r.err, "\n*** GOC WAIT TIMEOUT!\n");
    // The second image file is created only after the marker is seen, so a timeout leaves none
    // behind.
    EXPECT_FALSE(box.exists("/tmp/cimg"));
}

TEST_F(FlashTools, PrFailures) {
    const std::string nullDev = "/dev/null";
    auto ready = [](BoxRoot &b) {
        b.write("/dev/mtd/1", randomBytes(65536, 20));
        b.write("/dev/mtd/0", randomBytes(65536, 21));
        b.write("/tmp/goc", "x");
    };
    // Puts a folder where the tool wants to create its file. Opening a folder for writing fails
    // for root as well, which a read-only file mode would not achieve.
    auto folderAt = [ready](const char *path) {
        return [ready, path](BoxRoot &b) {
            ready(b);
            std::filesystem::create_directory(b.host(path));
        };
    };
    const std::string stage1 = copyLines("Prj", 65536, kJffsSize) + "--- Prj END\n";
    std::vector<FailCase> cases = {
        {"/tmp/jimg cannot be created",
         folderAt("/tmp/jimg"),
         {},
         "",
         "\n*** JIMG OPEN ERROR!\n",
         1},
        {"no /dev/mtd/1",
         [ready](BoxRoot &b) {
             ready(b);
             b.remove("/dev/mtd/1");
         },
         {},
         "",
         "\n*** JFFS READ OPEN ERROR!\n",
         1},
        {"/dev/mtd/1 is no flash device",
         ready,
         {{nullDev, "/dev/mtd/1"}},
         "",
         "\n*** MTD GETINFO ERROR!\n",
         1},
        {"/tmp/cimg cannot be created",
         folderAt("/tmp/cimg"),
         {},
         stage1,
         "\n*** CIMG OPEN ERROR!\n",
         1},
        {"no /dev/mtd/0",
         [ready](BoxRoot &b) {
             ready(b);
             b.remove("/dev/mtd/0");
         },
         {},
         stage1,
         "\n*** CRAMFS READ OPEN ERROR!\n",
         1},
        {"/dev/mtd/0 is no flash device",
         ready,
         {{nullDev, "/dev/mtd/0"}},
         stage1,
         "\n*** MTD GETINFO ERROR!\n",
         1},
    };
    runFailCases("pr", cases);
}

TEST_F(FlashTools, PrReportsAFullTmp) {
    // The box keeps /tmp in RAM: a /tmp too small for the image must end in an error line.
    box.write("/dev/mtd/1", randomBytes(kJffsSize, 22));
    box.write("/dev/mtd/0", randomBytes(65536, 23));
    // Installed outside /tmp because the fresh tmpfs is mounted over that folder and would hide
    // the tool.
    box.install("pr", "/opt/pr");
    RunOptions smallTmp;
    smallTmp.tmpfsKiB = 500; // room for 7 blocks and part of the 8th: a short write
    RunResult r = box.run({"/opt/pr"}, smallTmp);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "\n*** JIMG WRITE ERROR!\n");
    // The END line tells the reader that the image is complete, so it must not appear for a
    // truncated file. Seven full blocks reach only 25 %.
    EXPECT_EQ(r.out.find("END"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--- Prj 100 %"), std::string::npos);
}

} // namespace
