#include "archive/NameRoutines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace bl::archive;

TEST(NationalUpCase, NationalLettersAndAscii) {
    struct Case {
        unsigned char in, out;
    } cases[] = {
        {0xE8, 0xC8},                                                     // c with caron
        {0xE0, 0xC0},                                                     // r with acute
        {0x9E, 0x8E},                                                     // z with caron
        {0xBE, 0xBC},                                                     // l with caron
        {'q', 'Q'},   {'a', 'A'}, {'z', 'Z'}, {'1', '1'},   {0xC8, 0xC8}, // already a capital
        {0xDF, 0xDF},                                                     // sharp s has no partner
        {'Z', 'Z'},   {'@', '@'}, {'[', '['}, {0x00, 0x00},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<unsigned char>(NationalUpCase(static_cast<char>(c.in))), c.out)
            << std::hex << int(c.in);
}

TEST(StringRoutines, SmallHelpers) {
    EXPECT_EQ(CharString('x', 3), "xxx");
    EXPECT_EQ(CharString('x', 0), "");
    EXPECT_EQ(CharString('x', -2), "");
    EXPECT_EQ(Spaces(2), "  ");
    EXPECT_EQ(ReverseString("abc"), "cba");
    EXPECT_EQ(NumToStr(-45), "-45");
    EXPECT_EQ(NumToStr(2147483647), "2147483647");
}

TEST(StringRoutines, PathParts) {
    struct Case {
        const char *path, *name, *dir, *base, *ext;
    } cases[] = {
        {"/T/cimg", "cimg", "/T", "cimg", ""},
        {"/a.b/file", "file", "/a.b", "file", ""}, // a "/" follows the last "."
        {"x.tar.gz", "x.tar.gz", "", "x", "gz"},
        {"/x.tar.gz", "x.tar.gz", "", "x", "gz"},
        {"C:file", "file", "C", "file", ""},
        {"file", "file", "", "file", ""},
        {"/t/backup.blzx", "backup.blzx", "/t", "backup", "blz"},
        {"/home/john.doe/cimg", "cimg", "/home/john.doe", "cimg", ""},
        {"/t/.hidden", ".hidden", "/t", "", "hid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NameOf(c.path), c.name);
        EXPECT_EQ(DirOf(c.path), c.dir);
        EXPECT_EQ(BaseNameOf(c.path), c.base);
        EXPECT_EQ(ExtensionOf(c.path), c.ext);
    }
    int pos = -1;
    EXPECT_TRUE(HasExtension("a/b.c", pos));
    EXPECT_EQ(pos, 4);
    EXPECT_FALSE(HasExtension("a.b/c", pos));
    EXPECT_FALSE(HasExtension("abc", pos));
    EXPECT_EQ(pos, 0);
}

TEST(WildMatch, TableOfCases) {
    struct Case {
        const char *a, *b;
        bool result;
    } cases[] = {
        {"*", "", true},
        {"", "**", true},
        {"a*", "abc", true},
        {"*x", "", false},
        {"", "a", false},
        {"a*c", "abbc", true},
        {"abbc", "a*c", true}, // the side of the wildcard does not matter
        {"?", "*", true},
        {"??", "*", false}, // a "?" consumes the "*" as one character
        {"\x8E"
         "LUT\xDD",
         "\x9E"
         "lut\xFD",
         true}, // capitals against small letters, national ones included
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"abc", "abd", false},
        {"*.*", "cimg", false}, // plain WildMatch: the "." must be there
        {"c*g", "cimg", true},
        {"c*x", "cimg", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WildMatch(c.a, c.b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST(WildMatch, ManyStarsStayFast) {
    // Names read from an archive may hold any number of "*"; the match must not retry
    // exponentially (this returns at once instead of running for ages).
    const std::string stars(200, '*');
    EXPECT_FALSE(WildMatch("cimgcimgcimgcimg", stars + "x"));
    EXPECT_TRUE(WildMatch("cimgcimgcimgcimx", stars + "x"));
    EXPECT_FALSE(WildMatch(stars + "y", std::string(100, 'a') + stars + "x"));
}

TEST(MatchFileName, EightDotThreeRules) {
    struct Case {
        const char *x, *y;
        bool result;
    } cases[] = {
        {"/T/*.*", "/T/cimg", true},  // the empty extension matches the star extension
        {"/T/*.*", "/U/cimg", false}, // another folder
        {"/T/*.*", "/t/cimg", false}, // the folder comparison is case-sensitive
        {"/t/backup.blz", "/t/backup.old.blz", true},
        {"/t/backup.blz", "/t/backup.blzx", true},
        {"/t/backup.blz", "/t/BACKUP.BLZ", true},
        {"/t/backup.blz", "/t/backup.bla", false},
        {"/t/cimg", "/t/jimg", false},
        {"/t/cimg", "/t/CIMG", true},
        // A "." in the folder does not make the names alike.
        {"/home/john.doe/cimg", "/home/john.doe/jimg", false},
        {"/home/john.doe/jimg", "/home/john.doe/backup.blz", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchFileName(c.x, c.y), c.result) << c.x << " vs " << c.y;
}

TEST(ExpandFileName, AgainstTheCurrentFolder) {
    const std::string cwd = std::filesystem::current_path().string();
    const std::string parent = std::filesystem::current_path().parent_path().string();
    EXPECT_EQ(ExpandFileName("cimg"), cwd + "/cimg");
    EXPECT_EQ(ExpandFileName("./a/../cimg"), cwd + "/cimg");
    EXPECT_EQ(ExpandFileName("../x"), parent + "/x");
    EXPECT_EQ(ExpandFileName("/a//b/./c"), "/a/b/c");
    EXPECT_EQ(ExpandFileName("/../../x"), "/x");
    EXPECT_EQ(ExpandFileName("/t/dir/"), "/t/dir/");
}

TEST(MaskMatches, DirectorySearchMasks) {
    EXPECT_TRUE(MaskMatches("*.*", "cimg"));
    EXPECT_TRUE(MaskMatches("*.*", ".hidden"));
    EXPECT_TRUE(MaskMatches("*", "a.b"));
    EXPECT_TRUE(MaskMatches("*img", "CIMG"));
    EXPECT_FALSE(MaskMatches("*.txt", "a.bin"));
    EXPECT_TRUE(MaskMatches("?img", "jimg"));
}
