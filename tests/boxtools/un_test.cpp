// The image unpack script un, run by BusyBox's shell with BusyBox's tools (as on the box), with
// the PowerPC unc under qemu-ppc, a real SquashFS loop mount in a private mount namespace, and
// images made by mkfs.cramfs and mksquashfs.
#include "BoxRoot.h"
#include "tests/support/NeedsRoot.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace bl::test;
namespace fs = std::filesystem;

namespace {

// Runs the unpack script from start to end on a folder that plays the medium, then checks the
// progress lines it prints and the files it leaves. Most tests go the same way: firmwareTrees
// fills the folders cram and sq, makeImage packs them into the file img on the medium, and unpack
// delivers the scripts and starts un. That order is needed, as each step reads what the one before
// it wrote. Everything lives below work_, a new temporary folder for each test.
void writeHost(const fs::path &p, const std::string &bytes, unsigned mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, static_cast<fs::perms>(mode));
}

std::string readHost(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Single quotes keep blanks and shell characters literal, but the path itself must not hold a
// single quote.
std::string q(const fs::path &p) {
    return "'" + p.string() + "'";
}

std::set<std::string> listing(const fs::path &top) {
    std::set<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(top))
        names.insert(fs::relative(e.path(), top).string());
    return names;
}

const char *const kMark = ".brimmerlode-unfinished";

class UnScript : public ::testing::Test {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(geteuid() == 0 && fs::exists("/dev/loop-control"),
                       "the SquashFS loop mount needs root and loop devices");
        char tmpl[] = "/tmp/blun-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work_ = tmpl;
        medium_ = work_ / "hdd";
        fs::create_directories(medium_ / "image");
        fs::create_directories(work_ / "busybox");
        ASSERT_EQ(run("busybox --install -s " + q(work_ / "busybox")), 0);
    }

    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when work_ is still empty.
        if (!work_.empty())
            fs::remove_all(work_);
    }

    int run(const std::string &command) { return std::system(command.c_str()); }

    // The image as the program uploads it: CRAMFS, then (optionally) SquashFS at 1,179,648.
    void makeImage(bool withSquashfs) {
        fs::path cramImage = work_ / "c.img", squashImage = work_ / "s.img";
        ASSERT_EQ(
            run("mkfs.cramfs -N big " + q(work_ / "cram") + " " + q(cramImage) + " >/dev/null"), 0);
        std::string img = readHost(cramImage);
        // 0x120000 is 1,179,648. A larger CRAMFS part would be cut off by the resize below.
        ASSERT_LT(img.size(), 0x120000u);
        if (withSquashfs) {
            ASSERT_EQ(run("mksquashfs " + q(work_ / "sq") + " " + q(squashImage) +
                          " -noappend -quiet -no-progress >/dev/null"),
                      0);
            // Zeros fill the gap so that SquashFS starts exactly at that offset: a CRAMFS part of
            // 8,192 bytes gets 1,171,456 of them.
            img.resize(0x120000, '\0');
            img += readHost(squashImage);
        }
        writeHost(medium_ / "img", img);
    }

    // The folder as the program prepares it: made, and holding only the mark.
    void markFolder() { writeHost(medium_ / "image/2" / kMark, "unfinished\n"); }

    // Delivers un and unc (a stand-in that runs the PowerPC unc under qemu-ppc), then starts
    // "MEDIUM/un image/2 MEDIUM" with BusyBox first on the PATH.
    std::string unpack(std::string *err = nullptr) {
        writeHost(medium_ / "un", readHost(scriptDir() / "un"), 0755);
        writeHost(medium_ / "unc",
                  "#!/bin/sh\nexec /usr/bin/qemu-ppc " + (payloadDir() / "unc").string() +
                      " \"$@\"\n",
                  0755);
        fs::path out = work_ / "out", errFile = work_ / "err";
        // In a mount namespace of its own, set to private, the loop mount does not reach the host
        // and goes away with the script's process. Starting in "/" shows that the script finds the
        // medium by its argument.
        std::string cmd = "cd / && HOME=" + q(work_) + " PATH=" + q(work_ / "busybox") +
                          ":/usr/bin:/bin unshare -m --propagation private busybox sh " +
                          q(medium_ / "un") + " image/2 " + q(medium_) + " >" + q(out) + " 2>" +
                          q(errFile);
        // Status 0 is expected even when unpacking fails, as in the test without a SquashFS part;
        // errors show in the output only.
        EXPECT_EQ(run(cmd), 0);
        if (err)
            *err = readHost(errFile);
        return readHost(out);
    }

    // bin/tool is in both trees with different contents, so a test can tell which one ended up on
    // top.
    void firmwareTrees(bool withVarInit) {
        writeHost(work_ / "cram/etc/version", "1.08");
        writeHost(work_ / "cram/bin/tool", "from cramfs", 0755);
        fs::create_directories(work_ / "cram/root");
        writeHost(work_ / "cram/root/.profile", "x");
        if (withVarInit) {
            writeHost(work_ / "cram/var_init/tuxbox/config/enigma/config", "settings");
            writeHost(work_ / "cram/var_init/.init", "dot file");
        }
        writeHost(work_ / "sq/bin/tool", "from squashfs", 0755);
        writeHost(work_ / "sq/lib/libx.so", "library");
        writeHost(work_ / "sq/var/etc/old", "kept");
    }

    fs::path work_, medium_;
};

TEST_F(UnScript, UnpacksAnImageWithInitialSettings) {
    firmwareTrees(true);
    makeImage(true);
    markFolder();
    std::string err;
    EXPECT_EQ(unpack(&err), "--- DD\n--- CPY\n--- UNC\n--- INI\n--- DONE!\n") << err;

    fs::path folder = medium_ / "image/2";
    EXPECT_EQ(readHost(folder / "bin/tool"), "from cramfs") << "CRAMFS files lie over SquashFS";
    EXPECT_EQ(readHost(folder / "lib/libx.so"), "library");
    EXPECT_EQ(readHost(folder / "etc/version"), "1.08");
    EXPECT_EQ(readHost(folder / "var/tuxbox/config/enigma/config"), "settings");
    EXPECT_EQ(readHost(folder / "var/.init"), "dot file");
    EXPECT_EQ(readHost(folder / "var/etc/old"), "kept");
    EXPECT_FALSE(fs::exists(folder / "var_init"));
    EXPECT_FALSE(fs::exists(folder / "root"));
    EXPECT_TRUE(fs::exists(folder / kMark)) << "the program removes the mark, once it is done";
    for (const char *gone : {"img", "un", "unc", "sqsh.tmp", "sqshdir"})
        EXPECT_FALSE(fs::exists(medium_ / gone)) << gone;
}

TEST_F(UnScript, ImageWithoutInitialSettings) {
    firmwareTrees(false);
    makeImage(true);
    markFolder();
    EXPECT_EQ(unpack(), "--- DD\n--- CPY\n--- UNC\n*** NOINI\n--- DONE!\n");
    EXPECT_EQ(readHost(medium_ / "image/2/bin/tool"), "from cramfs");
    EXPECT_EQ(readHost(medium_ / "image/2/var/etc/old"), "kept");
}

TEST_F(UnScript, MissingSquashfsPartCleansUp) {
    firmwareTrees(true);
    makeImage(false);
    markFolder();
    EXPECT_EQ(unpack(), "--- DD\n*** ERROR mnt sqsh\n");
    EXPECT_EQ(listing(medium_),
              (std::set<std::string>{"image", "image/2", std::string("image/2/") + kMark}))
        << "every working file, the image and the scripts are removed";
}

// A folder the program has not marked may hold an image the boot menu does not list: the script
// neither removes it nor writes into it, and no folder is made where none was.
TEST_F(UnScript, FolderWithoutTheMarkIsLeftAlone) {
    firmwareTrees(true);
    for (const bool folderExists : {true, false}) {
        SCOPED_TRACE(folderExists ? "an unmarked image folder" : "no folder");
        fs::remove_all(medium_ / "image");
        fs::create_directories(medium_ / "image");
        if (folderExists)
            writeHost(medium_ / "image/2/Image.info", "name=Orion\n");
        makeImage(true);
        EXPECT_EQ(unpack(), "*** ERROR no marked folder\n");
        EXPECT_EQ(listing(medium_ / "image"), folderExists
                                                  ? (std::set<std::string>{"2", "2/Image.info"})
                                                  : std::set<std::string>{});
        if (folderExists) {
            EXPECT_EQ(readHost(medium_ / "image/2/Image.info"), "name=Orion\n");
        }
        for (const char *gone : {"img", "un", "unc", "sqsh.tmp", "sqshdir"})
            EXPECT_FALSE(fs::exists(medium_ / gone)) << gone;
    }
}

TEST_F(UnScript, NeverWorksOutsideTheMedium) {
    firmwareTrees(true);
    makeImage(true);
    fs::path missing = work_ / "no-such-medium";
    writeHost(medium_ / "un", readHost(scriptDir() / "un"), 0755);
    fs::path out = work_ / "out";
    // The current folder is the real medium, so a script that carried on after its failed cd would
    // do its removing right here.
    ASSERT_EQ(run("cd " + q(medium_) + " && busybox sh ./un image " + q(missing) + " >" + q(out) +
                  " 2>/dev/null"),
              0);
    EXPECT_EQ(readHost(out), "*** ERROR cd medium\n");
    EXPECT_TRUE(fs::exists(medium_ / "image")) << "nothing removed in the current folder";
    EXPECT_TRUE(fs::exists(medium_ / "img"));
}

} // namespace
