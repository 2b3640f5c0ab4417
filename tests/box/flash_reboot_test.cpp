// The simulated box's flash partitions and reboots: what a reboot resets, what an erase through
// /dev/mtd/3 does to both partitions, the JFFS partition as the keeper of /var, a box that does
// not come back, and the boot of the default multiboot image.

#include "tests/box/box_test_util.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

using namespace bl::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Both sizes are whole 65536-byte blocks, 96 for CRAMFS and 28 for JFFS. Their sum, 124 blocks, is
// the count in kEraseArea3, so a change of either size must reach the dd counts below as well.
constexpr size_t kCramfs = 6291456;
constexpr size_t kJffs = 1835008;

// A real CRAMFS image made by mkfs.cramfs, as the flash tests use.
std::string makeCramfs(const Scratch &local, const std::string &marker) {
    std::filesystem::create_directories(local.path("img/etc"));
    local.file("img/etc/marker", marker);
    local.file("img/.version", "version=0108200601010000\n");
    // -N big fixes the image's byte order to that of the PowerPC box, whatever the host uses.
    ProcessResult r = runProcess(
        {"/usr/sbin/mkfs.cramfs", "-N", "big", local.path("img"), local.path("image.cramfs")});
    // With an empty image, a comparison of the first image.size() bytes would hold for any flash
    // content, so a failed run has to end the test here.
    if (r.exitCode != 0)
        throw std::runtime_error("mkfs.cramfs failed: " + r.err);
    return local.read("image.cramfs");
}

// What the image writer does, through the box's shell: erase /dev/mtd/3 block by block with
// 0xFF (the emulated MEMERASE), then write /tmp/img into /dev/mtd/0.
const char *kEraseArea3 = "dd if=/dev/zero bs=65536 count=124 2>/dev/null | tr '\\000' '\\377' "
                          "| dd of=/dev/mtd/3 bs=65536 conv=notrunc 2>/dev/null; echo erased";

TEST(SimBoxReboot, FrontPanelLineDropsSessionsEmptiesTmpKeepsVar) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    s.tn->run("echo scratch > /tmp/note; echo mine > /var/tuxbox/config/enigma/userbouquet.x.tv");
    s.box->writeFile("/var/tmp/rb", "kept across reboots\n");
    // The start counts as boot 1. waitForReboot(1) takes this as the count before the reboot, and
    // boots() gives 2 afterwards.
    ASSERT_EQ(s.box->boots(), 1);
    // A second, idle telnet session is dropped as well.
    TelnetProbe idle(s.box->ip());
    ASSERT_TRUE(idle.login(s.box->user(), s.box->password()));

    // Sent without waiting for a reply, because the reboot ends this very session.
    s.tn->send("echo reboot > /dev/dbox/fp0\r");
    ASSERT_TRUE(s.box->waitForReboot(1));
    // This text does not come. The read takes in what the session still delivers, until its end or
    // the time limit, before closedByBox() is asked.
    s.tn->readUntil("never printed", std::chrono::seconds(2));
    idle.readUntil("never printed", std::chrono::seconds(1));
    EXPECT_TRUE(s.tn->closedByBox());
    EXPECT_TRUE(idle.closedByBox());
    EXPECT_EQ(s.box->boots(), 2);
    EXPECT_EQ(s.box->readFile("/dev/dbox/fp0"), "") << "the request line is consumed";

    TelnetProbe again(s.box->ip());
    ASSERT_TRUE(again.login(s.box->user(), s.box->password()));
    EXPECT_EQ(again.run("ls /tmp"), "") << "/tmp does not survive a reboot";
    EXPECT_EQ(again.run("cat /var/tuxbox/config/enigma/userbouquet.x.tv"), "mine\n");
    EXPECT_EQ(again.run("cat /var/tmp/rb"), "kept across reboots\n");
    EXPECT_EQ(ftp(*s.box, {"nlst:/var/etc"}).at(0), "OK satellites.xml");
}

TEST(SimBoxFlash, EraseOfArea3ThenWriteOfPartition0LosesTheSettings) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    Scratch local;
    const std::string image = makeCramfs(local, "new firmware\n");
    ASSERT_EQ(s.box->flashArea().size(), kCramfs + kJffs);
    // The image must not be in flash yet, or the check after the reboot would pass without any
    // write. Comparing with == keeps a failure from printing megabytes of binary data.
    ASSERT_FALSE(s.box->cramfsPartition().substr(0, image.size()) == image);
    ASSERT_THAT(s.tn->run("ls /var/tuxbox/config/enigma"), HasSubstr("bouquets"));

    // The image has to be in /tmp before the erase, since afterwards the flash holds nothing to
    // write back.
    ASSERT_THAT(ftp(*s.box, {"put:" + local.path("image.cramfs") + ":tmp/img"}).at(0),
                HasSubstr("226"));
    EXPECT_EQ(s.tn->run(kEraseArea3), "erased\n");
    // The erase through /dev/mtd/3 shows in both partitions at once.
    EXPECT_EQ(s.tn->run("hexdump -C /dev/mtd/0 | head -n 1"),
              "00000000  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n");
    EXPECT_TRUE(s.box->jffsPartition() == std::string(kJffs, '\xff'));
    s.tn->run("dd if=/tmp/img of=/dev/mtd/0 bs=65536 conv=notrunc 2>/dev/null");
    s.tn->send("echo reboot > /dev/dbox/fp0\r");
    ASSERT_TRUE(s.box->waitForReboot(1));

    std::string cram = s.box->cramfsPartition();
    EXPECT_TRUE(cram.substr(0, image.size()) == image);
    // The write stops at the end of the image and conv=notrunc leaves the rest alone, so the
    // remainder of the partition still shows the erased 0xFF.
    EXPECT_TRUE(cram.substr(image.size()) == std::string(kCramfs - image.size(), '\xff'));
    // The erase set every bit to 1 first, so writing the image only had to clear bits and nothing
    // is recorded.
    EXPECT_TRUE(s.box->flashViolations().empty());
    // The JFFS partition was erased: /var has its folders but lost its settings.
    TelnetProbe again(s.box->ip());
    ASSERT_TRUE(again.login(s.box->user(), s.box->password()));
    EXPECT_EQ(again.run("ls /var/tuxbox/config/enigma /var/etc"),
              "/var/etc:\n\n/var/tuxbox/config/enigma:\n");
    EXPECT_EQ(again.run("ls /tmp"), "") << "/tmp/img went with the reboot";
}

// Flash programming can turn a 1 bit into 0 but not back. Writing 0x0f over 0x85 therefore leaves
// 0x05, the AND of both, and over an erased 0xff it leaves 0x0f.
TEST(SimBoxFlash, ProgrammingWithoutEraseIsRecordedAndOnlyClearsBits) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    const std::string before = s.box->jffsPartition();
    s.box->writeFile("/tmp/pattern", std::string(16, '\x0f'));
    s.tn->run("dd if=/tmp/pattern of=/dev/mtd/1 conv=notrunc 2>/dev/null");
    std::string after = s.box->jffsPartition();
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], static_cast<char>(before[i] & 0x0f)) << i;
    // The single dd write makes a single record, which names the partition, the offset and the
    // length.
    ASSERT_EQ(s.box->flashViolations().size(), 1u);
    EXPECT_THAT(s.box->flashViolations()[0], HasSubstr("mtd/1 offset 0 length 16"));
}

TEST(SimBoxFlash, JffsPartitionWrittenBackRestoresVarAtBoot) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    // Read the partition (as the partition reader does), lose the settings, write it back after
    // an erase (as the partition writer does), reboot.
    EXPECT_EQ(s.tn->run("dd if=/dev/mtd/1 of=/tmp/jimg bs=65536 2>/dev/null; ls -l /tmp/jimg | "
                        "awk '{print $5}'"),
              "1835008\n");
    // The files go from the live /var only. After this, the copy in /tmp/jimg is the one source
    // they can return from.
    s.tn->run("rm -rf /var/tuxbox/config/enigma/* /var/etc/satellites.xml");
    // 28 blocks of 65536 bytes are 1835008 bytes, exactly the JFFS partition. All steps use the
    // one open session, because a new connection makes the box write its current /var into the
    // partition.
    s.tn->run("dd if=/dev/zero bs=65536 count=28 2>/dev/null | tr '\\000' '\\377' | dd "
              "of=/dev/mtd/1 bs=65536 conv=notrunc 2>/dev/null");
    // This must come before the reboot, which empties /tmp and takes jimg with it.
    s.tn->run("dd if=/tmp/jimg of=/dev/mtd/1 bs=65536 conv=notrunc 2>/dev/null");
    s.tn->send("echo reboot > /dev/dbox/fp0\r");
    ASSERT_TRUE(s.box->waitForReboot(1));
    EXPECT_TRUE(s.box->flashViolations().empty());
    EXPECT_THAT(s.box->readFile("/var/etc/satellites.xml"), HasSubstr("Astra"));
    EXPECT_TRUE(s.box->exists("/var/tuxbox/config/enigma/bouquets"));
}

TEST(SimBoxFlash, PartitionMirrorsVarAtTheNextConnection) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    // Fetches the partition anew on each call and searches its raw bytes, where JFFS2 keeps file
    // names as plain text.
    auto holds = [&](const std::string &name) {
        return box->jffsPartition().find(name) != std::string::npos;
    };
    box->writeFile("/var/tuxbox/config/enigma/userbouquet.new.tv", "#NAME New\n");
    EXPECT_FALSE(holds("userbouquet.new.tv"));
    TelnetProbe tn(box->ip()); // a new session: the box writes its /var into the partition
    // The login prompt is enough to know that the mirroring is done; no login is needed.
    tn.readUntil("login");
    EXPECT_TRUE(holds("userbouquet.new.tv"));
    box->removeFile("/var/tuxbox/config/enigma/userbouquet.new.tv");
    box->syncFlash();
    // The old name is gone from the raw bytes too, so the partition is built afresh rather than
    // extended like a log, which would still hold it.
    EXPECT_FALSE(holds("userbouquet.new.tv"));
}

TEST(SimBoxFlash, BoxWithoutBootableImageStaysDarkUntilPoweredOn) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    // Saved before the erase, as the box itself has no copy to recover from.
    const std::string good = s.box->cramfsPartition();
    EXPECT_EQ(s.tn->run(kEraseArea3), "erased\n");
    s.tn->send("echo reboot > /dev/dbox/fp0\r");
    // Polls the state for about 10 seconds (500 times 20 ms). Waiting for a boot would not do, as
    // none follows here.
    for (int i = 0; i < 500 && s.box->state() != "bricked"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(s.box->state(), "bricked");
    EXPECT_THROW(TelnetProbe{s.box->ip()}, std::runtime_error);
    // The image goes back at offset 0, the start of the CRAMFS partition, and has to be there
    // before powerOn() looks for something to boot.
    s.box->writeFlash(0, good);
    s.box->powerOn();
    ASSERT_TRUE(s.box->waitForBoot(2));
    TelnetProbe again(s.box->ip());
    EXPECT_TRUE(again.login(s.box->user(), s.box->password()));
}

TEST(SimBoxReboot, DelayMinusOneKeepsTheBoxDownUntilPowerOn) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    // A delay of -1 means that the box does not come back by itself. Unlike a bricked box its
    // flash is intact, so powerOn() alone is enough.
    o.rebootDelayMs = -1;
    auto box = SimBox::start(o);
    box->reboot();
    for (int i = 0; i < 500 && box->state() != "down"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(box->state(), "down");
    EXPECT_THROW(TelnetProbe{box->ip()}, std::runtime_error);
    // With the box down the probe gets no answer to pwd; its failure shows as an EXIT entry at the
    // end of the results.
    EXPECT_THAT(ftp(*box, {"pwd"}).back(), HasSubstr("EXIT"));
    box->powerOn();
    ASSERT_TRUE(box->waitForBoot(2));
    EXPECT_THAT(ftp(*box, {"pwd"}).at(0), HasSubstr("257"));
}

// One multiboot setup and what should run after a reboot. The name becomes part of the test name,
// so it may hold only letters and digits.
struct BootCase {
    const char *name;
    MultibootSetup setup;
    std::string imageInfo; // "" when the flash image runs
};

class MultibootBoot : public ::testing::TestWithParam<BootCase> {};

TEST_P(MultibootBoot, RebootRunsTheDefaultEntry) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    // The setup has to be in place before the reboot, because the default entry takes effect at
    // boot.
    box->setupMultiboot(Medium::Hdd, GetParam().setup);
    box->reboot();
    ASSERT_TRUE(box->waitForBoot(2));
    if (GetParam().imageInfo.empty())
        EXPECT_FALSE(box->exists("/Image.info"));
    else
        EXPECT_EQ(box->readFile("/Image.info"), GetParam().imageInfo);
}

// def counts the flash image as 0 and the images from 1, so 2 is Beta; -1 selects XFree86. The
// number does not shift when xfree adds its own menu line. An empty plugin name sets up a menu
// without a plugin.
MultibootSetup menu(int def, bool xfree, std::string plugin = "corvantine") {
    MultibootSetup m;
    m.flashName = "Main";
    m.images = {"Alpha", "Beta"};
    m.defaultEntry = def;
    m.xfree86 = xfree;
    m.plugin = std::move(plugin);
    return m;
}

// Only a default that names an image, with a plugin present, leads to an Image.info. XFree86 as
// default, or Beta without the plugin, ends in the flash image.
INSTANTIATE_TEST_SUITE_P(Entries, MultibootBoot,
                         ::testing::Values(BootCase{"Flash", menu(0, false), ""},
                                           BootCase{"Second", menu(2, false), "name=Beta\n"},
                                           BootCase{"FirstBehindXFree86", menu(1, true),
                                                    "name=Alpha\n"},
                                           BootCase{"XFree86", menu(-1, true), ""},
                                           BootCase{"NoPlugin", menu(2, false, ""), ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// In the file the default is a zero-based position in menu_items. With XFree86 in second place,
// entry 2 (Beta) becomes default_entry=3.
TEST(SimBoxMultiboot, LcdmenuConfIsWrittenInTheBoxFormat) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    box->setupMultiboot(Medium::Hdd, menu(2, true));
    EXPECT_EQ(box->readFile("/hdd/tools/lcdmenu.conf"),
              "default_entry=3\nline_spacing=4\nmenu_items=Main,XFree86,Alpha,Beta,\n"
              "text_align=0\nmenu_color=0\n");
    // Image folders are numbered from 0 without the flash image, so Beta, the second image, is in
    // folder 1.
    EXPECT_EQ(box->readFile("/hdd/image/1/Image.info"), "name=Beta\n");
    EXPECT_TRUE(box->exists("/var/tuxbox/plugins/corvantine.so"));
}

} // namespace
