// The boot menu file lcdmenu.conf, the first line of Image.info, the running entry and the
// free-space field of df: read and written without a box.
#include "multiboot/BootMenu.h"

#include <gtest/gtest.h>

using namespace bl;

namespace {

BootMenu menu(const QString &flash, const QStringList &images, bool xfree, int def) {
    BootMenu m;
    m.flashName = flash;
    m.images = images;
    m.hasXFree86 = xfree;
    m.defaultEntry = def;
    return m;
}

} // namespace

TEST(BootMenuFile, ReadsTheXFree86EntryAndWritesItBackInItsPlace) {
    const QByteArray file = "default_entry=3\nline_spacing=4\nmenu_items=Main,XFree86,Alpha,Beta,\n"
                            "text_align=1\nmenu_color=7\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->flashName, "Main");
    EXPECT_EQ(p.menu->images, QStringList({"Alpha", "Beta"}));
    EXPECT_TRUE(p.menu->hasXFree86);
    EXPECT_EQ(p.menu->entryCount(), 3);
    EXPECT_EQ(p.menu->defaultEntry, 2); // Beta
    EXPECT_EQ(p.menu->textAlign, 1);
    EXPECT_EQ(p.menu->menuColor, 7);
    EXPECT_EQ(FormatLcdmenuConf(*p.menu), file);
}

TEST(BootMenuFile, DefaultOnTheXFree86EntryIsMinusOneAndWrittenAsOne) {
    const QByteArray file = "default_entry=1\nline_spacing=3\nmenu_items=Main,XFree86,Alpha,\n"
                            "text_align=0\nmenu_color=0\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu);
    EXPECT_EQ(p.menu->defaultEntry, -1);
    EXPECT_EQ(FormatLcdmenuConf(*p.menu), file);
}

TEST(BootMenuFile, WritesTheExampleMenu) {
    BootMenu m = menu("Main", {"Alpha", "Beta"}, false, 2);
    m.textAlign = 4;
    m.menuColor = -3;
    EXPECT_EQ(FormatLcdmenuConf(m), QByteArray("default_entry=2\nline_spacing=3\nmenu_items=Main,"
                                               "Alpha,Beta,\ntext_align=4\nmenu_color=-3\n"));
}

TEST(BootMenuFile, KeysCountOnlyAtTheStartOfALine) {
    const QByteArray file = "# default_entry=2\n default_entry=2\ndefault_entry=1\nline_spacing=3\n"
                            "xmenu_items=A,B,C,D,\nmenu_items=Main,Alpha,Beta,\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->defaultEntry, 1);
    EXPECT_EQ(p.menu->images, QStringList({"Alpha", "Beta"}));
}

TEST(BootMenuFile, MissingLayoutKeysKeepTheEarlierValues) {
    const BootMenuParse p =
        ParseLcdmenuConf("default_entry=0\nline_spacing=1\nmenu_items=Main,\n", 5, 9);
    ASSERT_TRUE(p.menu);
    EXPECT_EQ(p.menu->textAlign, 5);
    EXPECT_EQ(p.menu->menuColor, 9);
    EXPECT_TRUE(p.menu->images.isEmpty());
}

TEST(BootMenuFile, ToleratesCrLfAndALastNameWithoutComma) {
    const BootMenuParse p =
        ParseLcdmenuConf("default_entry=2\r\nline_spacing=3\r\nmenu_items=Main,Alpha,Beta\r\n");
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->images, QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(p.menu->defaultEntry, 2);
}

TEST(BootMenuFile, EveryByteSurvivesARoundTrip) {
    // Names in the box's own 8-bit encoding, an empty name and long names stay as they are.
    const QByteArray file = "default_entry=0\nline_spacing=4\nmenu_items=Fl\xe4sh,,"
                            "A name much longer than twenty-nine characters,\xff\x80,\n"
                            "text_align=0\nmenu_color=0\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->images.size(), 3);
    EXPECT_EQ(FormatLcdmenuConf(*p.menu), file);
}

struct Unreadable {
    const char *why;
    QByteArray file;
};

class UnreadableBootMenu : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableBootMenu, IsNotUnderstood) {
    const BootMenuParse p = ParseLcdmenuConf(GetParam().file);
    EXPECT_FALSE(p.menu) << GetParam().why;
    EXPECT_FALSE(p.problem.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableBootMenu,
    ::testing::Values(
        Unreadable{"empty file", ""},
        Unreadable{"no default", "line_spacing=2\nmenu_items=Main,Alpha,\n"},
        Unreadable{"no count", "default_entry=0\nmenu_items=Main,Alpha,\n"},
        Unreadable{"no items", "default_entry=0\nline_spacing=2\n"},
        Unreadable{"default not a number", "default_entry=x\nline_spacing=2\nmenu_items=M,A,\n"},
        Unreadable{"count not a number", "default_entry=0\nline_spacing=2x\nmenu_items=M,A,\n"},
        Unreadable{"align not a number",
                   "default_entry=0\nline_spacing=2\nmenu_items=M,A,\ntext_align=\n"},
        Unreadable{"fewer names", "default_entry=0\nline_spacing=3\nmenu_items=M,A,\n"},
        Unreadable{"more names", "default_entry=0\nline_spacing=2\nmenu_items=M,A,B,\n"},
        Unreadable{"no entries", "default_entry=0\nline_spacing=0\nmenu_items=\n"},
        Unreadable{"default past the end", "default_entry=2\nline_spacing=2\nmenu_items=M,A,\n"},
        Unreadable{"negative default", "default_entry=-1\nline_spacing=2\nmenu_items=M,A,\n"},
        Unreadable{"XFree86 elsewhere",
                   "default_entry=0\nline_spacing=3\nmenu_items=M,A,XFree86,\n"},
        Unreadable{"two XFree86",
                   "default_entry=0\nline_spacing=3\nmenu_items=M,XFree86,XFree86,\n"}));

TEST(ImageInfo, NameFromTheFirstLine) {
    EXPECT_EQ(ImageInfoName("name=Beta\n"), QString("Beta"));
    EXPECT_EQ(ImageInfoName("name=Beta\r\nname=Other\n"), QString("Beta"));
    EXPECT_EQ(ImageInfoName("name=\n"), QString(""));
    EXPECT_EQ(ImageInfoName("name=a b $x\n"), QString("a b $x"));
    EXPECT_FALSE(ImageInfoName(" name=Beta\n"));
    EXPECT_FALSE(ImageInfoName("other\nname=Beta\n"));
    EXPECT_FALSE(ImageInfoName(""));
}

struct RunningCase {
    const char *name;
    QStringList images;
    bool xfree;
    int expected;
};

class RunningEntry : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningEntry, OnlyAnExactSingleMatchCounts) {
    const RunningCase &c = GetParam();
    EXPECT_EQ(RunningEntryFor(menu("Main", c.images, c.xfree, 0), c.name), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunningEntry,
    ::testing::Values(RunningCase{"Beta", {"Alpha", "Beta"}, false, 2},
                      RunningCase{"Beta", {"Be", "Beta"}, false, 2},
                      RunningCase{"Be", {"Beta", "Be"}, false, 2},
                      RunningCase{"Be", {"Beta"}, false, RunningUnknownEntry},
                      RunningCase{"Beta", {"Be"}, false, RunningUnknownEntry},
                      RunningCase{"Alpha", {"Alpha", "Alpha"}, false, RunningUnknownEntry},
                      RunningCase{"Main", {"Alpha"}, false, RunningUnknownEntry},
                      RunningCase{"Nobody", {"Alpha"}, true, RunningUnknownEntry},
                      RunningCase{"XFree86", {"Alpha"}, true, -1},
                      RunningCase{"XFree86", {"Alpha"}, false, RunningUnknownEntry},
                      RunningCase{"", {"Alpha"}, false, RunningUnknownEntry},
                      RunningCase{"alpha", {"Alpha"}, false, RunningUnknownEntry}));

struct DfCase {
    const char *line;
    const char *mountPoint;
    std::optional<long long> free;
};

class DfLine : public ::testing::TestWithParam<DfCase> {};

TEST_P(DfLine, AvailableOnlyForTheExactMountPoint) {
    EXPECT_EQ(DfAvailableKb(GetParam().line, GetParam().mountPoint), GetParam().free)
        << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DfLine,
    ::testing::Values(DfCase{"/dev/sda1 1000 200 800 20% /hdd", "/hdd", 800},
                      DfCase{"/dev/sda1     1000     200      800   20%     /hdd\r", "/hdd", 800},
                      DfCase{"                      39062500    120 39062380   1% /hdd", "/hdd",
                             39062380},
                      // BusyBox 1.00: the device in 21 columns and the size straight after
                      // it, so a long device name runs into the size column.
                      DfCase{"/dev/ide/host0/bus0/target0/lun0/part1 39062500         4  "
                             "39062496   1% /hdd",
                             "/hdd", 39062496},
                      DfCase{"/dev/ide/host0/bus0/target0/lun0/part1390625000       120 "
                             "390624880   1% /hdd",
                             "/hdd", 390624880},
                      DfCase{"/dev/scsi/host0/bus0/target0/lun0/part1123456789       100 "
                             "123456689   1% /mnt/usb",
                             "/mnt/usb", 123456689},
                      DfCase{"/dev/scsi/host0/bus0/target0/lun0/disc  1002880       232   "
                             "1002648   1% /mnt/usb",
                             "/mnt/usb", 1002648},
                      DfCase{"/dev/root                 6144      6144         0 100% /", "/", 0},
                      DfCase{"/dev/ide/host0/bus0/target0/lun0/part1390625000       120 "
                             "390624880   1% /hdd",
                             "/mnt/usb", std::nullopt},
                      DfCase{"/dev/sda1 1000 200 800 20% /hdd2", "/hdd", std::nullopt},
                      DfCase{"/dev/sda1 1000 200 800 20% /hdd/movie", "/hdd", std::nullopt},
                      DfCase{"/dev/hdd 1000 200 800 20% /", "/hdd", std::nullopt},
                      DfCase{"/dev/sdb1 1000 200 80x 20% /mnt/usb", "/mnt/usb", std::nullopt},
                      DfCase{"20% /hdd", "/hdd", std::nullopt},
                      DfCase{"/dev/sda1 1000 200 800 /hdd", "/hdd", std::nullopt},
                      DfCase{"", "/hdd", std::nullopt}));
