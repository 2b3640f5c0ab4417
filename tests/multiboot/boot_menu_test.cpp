// The boot menu file lcdmenu.conf, the first line of Image.info, the running entry and the
// free-space field of df: read and written without a box.
#include "link/BoxShell.h"
#include "multiboot/BootMenu.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

using namespace bl;

namespace {

// Builds a menu by hand, so the writer and the running-entry lookup can be tested without going
// through the parser. textAlign and menuColor keep their defaults unless the test sets them
// afterwards. def counts as the model does: 0 is the flash image, 1 the first disk image, and
// XFree86 has no number in that row.
BootMenu menu(const QString &flash, const QStringList &images, bool xfree, int def) {
    BootMenu m;
    m.flashName = flash;
    m.images = images;
    m.hasXFree86 = xfree;
    m.defaultEntry = def;
    return m;
}

} // namespace

// The file counts XFree86 as an entry, the model does not. Positions here are Main 0, XFree86 1,
// Alpha 2, Beta 3, so default_entry=3 has to become 2 once XFree86 is taken out of the names. The
// writer must put XFree86 back at position 1 and add that one again, or the box would start Alpha
// instead of Beta.
TEST(BootMenuFile, ReadsTheXFree86EntryAndWritesItBackInItsPlace) {
    const QByteArray file = "default_entry=3\nline_spacing=4\nmenu_items=Main,XFree86,Alpha,Beta,\n"
                            "text_align=1\nmenu_color=7\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->flashName, "Main");
    EXPECT_EQ(p.menu->images, QStringList({"Alpha", "Beta"}));
    EXPECT_TRUE(p.menu->hasXFree86);
    // Flash plus two images. XFree86 is left out of this count, although line_spacing=4 in the
    // file includes it.
    EXPECT_EQ(p.menu->entryCount(), 3);
    EXPECT_EQ(p.menu->defaultEntry, 2); // Beta
    EXPECT_EQ(p.menu->textAlign, 1);
    EXPECT_EQ(p.menu->menuColor, 7);
    EXPECT_EQ(FormatLcdmenuConf(*p.menu), file);
}

// XFree86 is not among the images, so no index from 0 upwards can name it as the default; -1 does
// that. File position 1 turns into -1 on reading, and -1 has to turn back into 1 on writing.
TEST(BootMenuFile, DefaultOnTheXFree86EntryIsMinusOneAndWrittenAsOne) {
    const QByteArray file = "default_entry=1\nline_spacing=3\nmenu_items=Main,XFree86,Alpha,\n"
                            "text_align=0\nmenu_color=0\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu);
    EXPECT_EQ(p.menu->defaultEntry, -1);
    EXPECT_EQ(FormatLcdmenuConf(*p.menu), file);
}

// Without an XFree86 entry the file's position and the model's index are the same, so default 2
// (Beta) is written as 2. line_spacing comes from the menu itself: one flash entry plus two images
// gives 3. The last name is closed by a comma too, and a negative color is written as it stands.
TEST(BootMenuFile, WritesTheExampleMenu) {
    BootMenu m = menu("Main", {"Alpha", "Beta"}, false, 2);
    m.textAlign = 4;
    m.menuColor = -3;
    EXPECT_EQ(FormatLcdmenuConf(m), QByteArray("default_entry=2\nline_spacing=3\nmenu_items=Main,"
                                               "Alpha,Beta,\ntext_align=4\nmenu_color=-3\n"));
}

// Each line that must be ignored carries a value that would show if it were taken: default 2
// instead of 1 from the commented and the indented line, and the names A to D from xmenu_items. A
// search for the key anywhere in the text would fail here.
TEST(BootMenuFile, KeysCountOnlyAtTheStartOfALine) {
    const QByteArray file = "# default_entry=2\n default_entry=2\ndefault_entry=1\nline_spacing=3\n"
                            "xmenu_items=A,B,C,D,\nmenu_items=Main,Alpha,Beta,\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->defaultEntry, 1);
    EXPECT_EQ(p.menu->images, QStringList({"Alpha", "Beta"}));
    // The other lines would be lost by a write.
    EXPECT_FALSE(p.rewriteProblem.isEmpty());
}

TEST(BootMenuFile, MissingLayoutKeysAreZeroAndNamed) {
    // Only what the file holds counts: a missing key is 0 and named, never a value from before.
    struct Case {
        const char *why;
        QByteArray layout;
        int align, color;
        QStringList defaulted;
    };
    const Case cases[] = {
        {"both there", "text_align=2\nmenu_color=3\n", 2, 3, {}},
        {"both missing", "", 0, 0, {"text_align", "menu_color"}},
        {"no text_align", "menu_color=3\n", 0, 3, {"text_align"}},
        {"no menu_color", "text_align=-2\n", -2, 0, {"menu_color"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const BootMenuParse p =
            ParseLcdmenuConf("default_entry=0\nline_spacing=1\nmenu_items=Main,\n" + c.layout);
        ASSERT_TRUE(p.menu);
        EXPECT_EQ(p.menu->textAlign, c.align);
        EXPECT_EQ(p.menu->menuColor, c.color);
        EXPECT_EQ(p.defaultedKeys, c.defaulted);
        EXPECT_TRUE(p.menu->images.isEmpty());
        // Still a menu that can be written: with the defaults in it.
        EXPECT_TRUE(p.rewriteProblem.isEmpty()) << p.rewriteProblem.toStdString();
        EXPECT_TRUE(FormatLcdmenuConf(*p.menu).endsWith(
            "text_align=" + QByteArray::number(c.align) +
            "\nmenu_color=" + QByteArray::number(c.color) + "\n"));
    }
}

// The CR must not end up in the last name ("Beta\r") or in the numbers. A write would turn both CR
// LF and the open end into the usual form, but no entry, number or name changes by that, so the
// file still counts as rewritable.
TEST(BootMenuFile, ToleratesCrLfAndALastNameWithoutComma) {
    const BootMenuParse p =
        ParseLcdmenuConf("default_entry=2\r\nline_spacing=3\r\nmenu_items=Main,Alpha,Beta\r\n");
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->images, QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(p.menu->defaultEntry, 2);
    EXPECT_TRUE(p.rewriteProblem.isEmpty()) << p.rewriteProblem.toStdString();
}

// The four counted entries are the flash name, an empty name, the 29-character one and the two
// bytes ff 80. The empty name has to keep its place: dropping it would move the later images one
// entry forward and no longer match line_spacing=4. Bytes above 7f must map to one character each
// and back, which a UTF-8 reading would not do.
TEST(BootMenuFile, EveryByteSurvivesARoundTrip) {
    // Names in the box's own 8-bit encoding, an empty name and a name of the longest length stay
    // as they are.
    const QByteArray file = "default_entry=0\nline_spacing=4\nmenu_items=Fl\xe4sh,,"
                            "A name of exactly twenty-nine,\xff\x80,\n"
                            "text_align=0\nmenu_color=0\n";
    const BootMenuParse p = ParseLcdmenuConf(file);
    ASSERT_TRUE(p.menu) << p.problem.toStdString();
    EXPECT_EQ(p.menu->images.size(), 3);
    EXPECT_TRUE(p.rewriteProblem.isEmpty()) << p.rewriteProblem.toStdString();
    EXPECT_EQ(FormatLcdmenuConf(*p.menu), file);
}

// Files as other programs (or hands) write them: each is read and shown; the ones a write would
// change are marked so that nothing writes over them.
struct MenuCase {
    // Printed with each failing check, since the parameter's index alone does not tell which row
    // failed.
    const char *why;
    QByteArray file;
    const char *flash;
    QStringList images;
    bool xfree;
    // In the model's numbering, not the file's: XFree86 is skipped in the count and is -1 itself.
    // A number that fits no entry is expected just as it was read.
    int defaultEntry;
    // False where a write would lose or change something the file holds. The menu is still
    // expected to be read and shown, and rewriteProblem must then give a reason.
    bool rewritable;
};

class BootMenuAsRead : public ::testing::TestWithParam<MenuCase> {};

TEST_P(BootMenuAsRead, ShowsWhatTheFileHolds) {
    const MenuCase &c = GetParam();
    const BootMenuParse p = ParseLcdmenuConf(c.file);
    // Stops the test here, because the checks below reach through p.menu, which is empty when the
    // file is refused.
    ASSERT_TRUE(p.menu) << c.why << ": " << p.problem.toStdString();
    EXPECT_EQ(p.menu->flashName, QString::fromLatin1(c.flash)) << c.why;
    EXPECT_EQ(p.menu->images, c.images) << c.why;
    EXPECT_EQ(p.menu->hasXFree86, c.xfree) << c.why;
    EXPECT_EQ(p.menu->defaultEntry, c.defaultEntry) << c.why;
    // The one added is the flash entry. XFree86 adds nothing, even in the rows that have it.
    EXPECT_EQ(p.menu->entryCount(), c.images.size() + 1) << c.why;
    EXPECT_EQ(p.rewriteProblem.isEmpty(), c.rewritable)
        << c.why << ": " << p.rewriteProblem.toStdString();
    // For the other rows reading the written file back may give a different menu, for instance
    // when a default of 7 has no entry to point to, so nothing is asked of them.
    if (c.rewritable) {
        // Written back, it reads the same.
        const BootMenuParse again = ParseLcdmenuConf(FormatLcdmenuConf(*p.menu));
        ASSERT_TRUE(again.menu);
        EXPECT_EQ(again.menu->images, c.images);
        EXPECT_EQ(again.menu->defaultEntry, c.defaultEntry);
    }
}

// Cut to 29 characters this leaves "Image name of forty character", which is what name40.left(29)
// yields in the table.
const QByteArray name40 = "Image name of forty characters, exactly!";
// 643 characters in all. The cut at 599 leaves "M," and 597 times x without the closing comma; the
// second cut, to 29 characters for each name, then gives the expected image.
const QByteArray longItems = "M," + QByteArray(640, 'x') + ",";

INSTANTIATE_TEST_SUITE_P(
    Table, BootMenuAsRead,
    ::testing::Values(
        MenuCase{"exact",
                 "default_entry=1\nline_spacing=2\nmenu_items=M,A,\n",
                 "M",
                 {"A"},
                 false,
                 1,
                 true},
        MenuCase{"fewer names than line_spacing",
                 "default_entry=1\nline_spacing=6\nmenu_items=M,A,B,C,D,\n",
                 "M",
                 {"A", "B", "C", "D"},
                 false,
                 1,
                 false},
        MenuCase{"more names than line_spacing: only the counted ones",
                 "default_entry=0\nline_spacing=2\nmenu_items=M,A,B,\n",
                 "M",
                 {"A"},
                 false,
                 0,
                 false},
        MenuCase{"default beyond the entries",
                 "default_entry=7\nline_spacing=3\nmenu_items=M,A,B,\n",
                 "M",
                 {"A", "B"},
                 false,
                 7,
                 false},
        MenuCase{"negative default",
                 "default_entry=-1\nline_spacing=2\nmenu_items=M,A,\n",
                 "M",
                 {"A"},
                 false,
                 -1,
                 false},
        MenuCase{"XFree86 at position 1",
                 "default_entry=2\nline_spacing=3\nmenu_items=M,XFree86,A,\n",
                 "M",
                 {"A"},
                 true,
                 1,
                 true},
        MenuCase{"XFree86 at position 2, default behind it",
                 "default_entry=3\nline_spacing=4\nmenu_items=M,A,XFree86,B,\n",
                 "M",
                 {"A", "B"},
                 true,
                 2,
                 false},
        MenuCase{"XFree86 at position 2, default in front of it",
                 "default_entry=1\nline_spacing=4\nmenu_items=M,A,XFree86,B,\n",
                 "M",
                 {"A", "B"},
                 true,
                 1,
                 false},
        MenuCase{"XFree86 at position 2 as default",
                 "default_entry=2\nline_spacing=3\nmenu_items=M,A,XFree86,\n",
                 "M",
                 {"A"},
                 true,
                 -1,
                 false},
        MenuCase{"two XFree86 entries",
                 "default_entry=0\nline_spacing=3\nmenu_items=M,XFree86,XFree86,\n",
                 "M",
                 {},
                 true,
                 0,
                 false},
        MenuCase{"comment after a number",
                 "default_entry=2 # Beta\nline_spacing=3\t; three\nmenu_items=M,A,B,\n"
                 "text_align=1 (left)\n",
                 "M",
                 {"A", "B"},
                 false,
                 2,
                 false},
        MenuCase{"names over 29 characters are cut",
                 "default_entry=0\nline_spacing=2\nmenu_items=M," + name40 + ",\n",
                 "M",
                 {QString::fromLatin1(name40.left(29))},
                 false,
                 0,
                 false},
        MenuCase{"menu text cut to 599 characters",
                 "default_entry=0\nline_spacing=2\nmenu_items=" + longItems + "\n",
                 "M",
                 {QString(29, u'x')},
                 false,
                 0,
                 false},
        MenuCase{"no line_spacing: every name",
                 "default_entry=0\nmenu_items=M,A,B,\n",
                 "M",
                 {"A", "B"},
                 false,
                 0,
                 false},
        MenuCase{"no default_entry: the flash image",
                 "line_spacing=2\nmenu_items=M,A,\n",
                 "M",
                 {"A"},
                 false,
                 0,
                 false},
        MenuCase{"no menu_items", "default_entry=0\nline_spacing=2\n", "", {}, false, 0, false},
        MenuCase{"empty file", "", "", {}, false, 0, false},
        MenuCase{"a key twice",
                 "default_entry=0\nline_spacing=2\nmenu_items=M,A,\ndefault_entry=1\n",
                 "M",
                 {"A"},
                 false,
                 1,
                 false}),
    ::bl::test::namedBy([](const MenuCase &c) { return std::string(c.why); }));

// "M," fills characters 0 and 1, the a's 2 to 596, the comma 597, so the 599 characters kept end
// with the first letter of "abcdef". Splitting first would yield "abcdef" and "Z" as whole names.
TEST(BootMenuFile, TheMenuTextIsCutBeforeItIsSplit) {
    // Name 2 starts before character 599 and is cut there; name 3 lies beyond it.
    const QByteArray items = "M," + QByteArray(595, 'a') + ",abcdef,Z,";
    const BootMenuParse p =
        ParseLcdmenuConf("default_entry=0\nline_spacing=4\nmenu_items=" + items + "\n");
    ASSERT_TRUE(p.menu);
    // Asserted, since the next lines index into the list.
    ASSERT_EQ(p.menu->images.size(), 2);
    EXPECT_EQ(p.menu->images[0], QString(29, u'a'));
    EXPECT_EQ(p.menu->images[1], "a"); // characters 598 (the comma at 597) to 599
    // Both reasons have to be in the one text: the cut itself, and the count that no longer fits
    // because of it (M and two names against 4).
    EXPECT_TRUE(p.rewriteProblem.contains("599")) << p.rewriteProblem.toStdString();
    EXPECT_TRUE(p.rewriteProblem.contains("line_spacing gives 4 entries, menu_items holds 3"))
        << p.rewriteProblem.toStdString();
}

// The key is there but holds no names, and the menu still counts as read. hasFlashEntry is what
// tells this case apart, so that no item for the flash image is put in the list.
TEST(BootMenuFile, FlashWithoutEntriesHasNoListItem) {
    const BootMenuParse p = ParseLcdmenuConf("default_entry=0\nline_spacing=2\nmenu_items=\n");
    ASSERT_TRUE(p.menu);
    EXPECT_FALSE(p.menu->hasFlashEntry);
}

// Files refused outright, in contrast to MenuCase, whose files all yield a menu even where a write
// is barred.
struct Unreadable {
    const char *why;
    QByteArray file;
};

class UnreadableBootMenu : public ::testing::TestWithParam<Unreadable> {};

// A refusal needs both signs: no menu, and a text in problem. rewriteProblem is the other kind of
// trouble, for a menu that was read but must not be written.
TEST_P(UnreadableBootMenu, IsNotUnderstood) {
    const BootMenuParse p = ParseLcdmenuConf(GetParam().file);
    EXPECT_FALSE(p.menu) << GetParam().why;
    EXPECT_FALSE(p.problem.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableBootMenu,
    ::testing::Values(
        Unreadable{"default not a number", "default_entry=x\nline_spacing=2\nmenu_items=M,A,\n"},
        Unreadable{"count not a number", "default_entry=0\nline_spacing=#2\nmenu_items=M,A,\n"},
        Unreadable{"align empty",
                   "default_entry=0\nline_spacing=2\nmenu_items=M,A,\ntext_align=\n"},
        Unreadable{"color not a number",
                   "default_entry=0\nline_spacing=2\nmenu_items=M,A,\nmenu_color=red\n"}),
    ::bl::test::namedBy([](const Unreadable &c) { return std::string(c.why); }));

// The result is optional, and an empty name is still an answer: "name=" gives an empty string, not
// nullopt. Blanks and $ inside a name stay, the CR before the LF goes, and a second name line is
// not looked at.
TEST(ImageInfo, NameFromTheFirstLine) {
    EXPECT_EQ(ImageInfoName("name=Beta\n"), QString("Beta"));
    EXPECT_EQ(ImageInfoName("name=Beta\r\nname=Other\n"), QString("Beta"));
    EXPECT_EQ(ImageInfoName("name=\n"), QString(""));
    EXPECT_EQ(ImageInfoName("name=a b $x\n"), QString("a b $x"));
    // The key has to be the very first characters of the text. A blank in front of it, or another
    // line before it, means no name at all.
    EXPECT_FALSE(ImageInfoName(" name=Beta\n"));
    EXPECT_FALSE(ImageInfoName("other\nname=Beta\n"));
    EXPECT_FALSE(ImageInfoName(""));
}

struct RunningCase {
    const char *name;
    QStringList images;
    bool xfree;
    // Position among the images counted from 1, -1 for XFree86, or RunningUnknownEntry when the
    // name does not settle it.
    int expected;
};

class RunningEntry : public ::testing::TestWithParam<RunningCase> {};

// The default entry passed to the helper is 0 throughout, as it plays no part in the expected
// results.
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
                      RunningCase{"alpha", {"Alpha"}, false, RunningUnknownEntry}),
    ::bl::test::namedBy([](const RunningCase &c) {
        return std::string(c.name) + " in " + c.images.join(u' ').toStdString() +
               (c.xfree ? " xfree86" : "");
    }));

struct DfCase {
    const char *line;
    const char *mountPoint;
    // Kilobytes. 0 is a real answer, a full medium, and must stay distinct from nullopt, which
    // means the line says nothing about this mount point.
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
                      DfCase{"", "/hdd", std::nullopt}),
    ::bl::test::namedBy([](const DfCase &c) { return std::string(c.mountPoint) + " " + c.line; }));

struct DuCase {
    const char *line;
    const char *folder;
    // Kilobytes as well, with 0 for a folder that takes no space and nullopt for a line that is no
    // answer.
    std::optional<long long> kb;
};

class DuLine : public ::testing::TestWithParam<DuCase> {};

TEST_P(DuLine, SizeOnlyFromTheAnswerForTheFolder) {
    EXPECT_EQ(DuSizeKb(GetParam().line, GetParam().folder), GetParam().kb) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DuLine,
    ::testing::Values(DuCase{"2345\t/hdd/image/1", "/hdd/image/1", 2345},
                      DuCase{"  0   /hdd/image/1\r", "/hdd/image/1", 0},
                      DuCase{"2345\t/hdd/image/1/", "/hdd/image/1", std::nullopt},
                      DuCase{"2345\t/hdd/image/12", "/hdd/image/1", std::nullopt},
                      DuCase{"du -s /hdd/image/1", "/hdd/image/1", std::nullopt},
                      DuCase{"-5\t/hdd/image/1", "/hdd/image/1", std::nullopt},
                      DuCase{"12k\t/hdd/image/1", "/hdd/image/1", std::nullopt},
                      DuCase{"du: /hdd/image/1: No such file or directory", "/hdd/image/1",
                             std::nullopt},
                      DuCase{"", "/hdd/image/1", std::nullopt}),
    ::bl::test::namedBy([](const DuCase &c) { return std::string(c.folder) + " " + c.line; }));

struct LsCase {
    const char *name;
    const char *line;
    std::optional<long long> bytes;
};

void PrintTo(const LsCase &c, std::ostream *os) {
    *os << c.name;
}

class LsLongLine : public ::testing::TestWithParam<LsCase> {};

TEST_P(LsLongLine, SizeInTodaysAndTheOldLayout) {
    EXPECT_EQ(LsLongSizeBytes(GetParam().line), GetParam().bytes) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LsLongLine,
    ::testing::Values(
        LsCase{"Today", "-rw-r--r--    1 root     root         12345 Jan  2 03:19 /hdd/img", 12345},
        LsCase{"TodayLongGroup",
               "-rw-r--r--    1 root     rootgrp8 123456789 Jan  2 03:19 /hdd/img", 123456789},
        LsCase{"OldShortGroup", "-rw-r--r--    1 root     root        12345 Jan  2 03:19 /hdd/img",
               12345},
        // The old ls: an eight-character group runs into a size of nine digits or more.
        LsCase{"OldGroupRunIntoSize",
               "-rw-r--r--    1 root     rootgrp8123456789 Jan  2 03:19 /hdd/img", 123456789},
        LsCase{"OldGroupEndingInDigits",
               "-rw-r--r--    1 root     group1231234567890 Jan  2  2026 /hdd/img", 1234567890},
        LsCase{"OldYearInsteadOfTime",
               "-rwxr-xr-x    1 root     root         4096 Jan  2  2026 /hdd/img", 4096},
        LsCase{"AclMark", "-rw-r--r--+   1 root     root         77 Jan  2 03:19 /hdd/img", 77},
        LsCase{"Folder", "drwxr-xr-x    2 root     root            0 Jan  2 03:19 /hdd",
               std::nullopt},
        LsCase{"Device", "crw-rw-rw-    1 root     root       1,   3 Jan  2 03:19 /dev/null",
               std::nullopt},
        LsCase{"NoSizeField", "-rw-r--r--    1 root     root Jan  2 03:19 /hdd/img", std::nullopt},
        LsCase{"ShortRunTogether", "-rw-r--r--    1 root     root1234 Jan  2 03:19 /hdd/img",
               std::nullopt},
        LsCase{"Error", "ls: /hdd/img: No such file or directory", std::nullopt},
        LsCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<LsCase> &info) { return std::string(info.param.name); });
