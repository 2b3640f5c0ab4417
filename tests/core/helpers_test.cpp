/*
 * Feeds tables of inputs to two text helpers: one reads the first run of digits in a string as an
 * int or throws, the other rewrites '|'-separated dialog filters into Qt's ';;' form. A failed row
 * prints its input.
 */
#include "app/core/Helpers.h"
#include "app/core/QtUserPrompts.h"

#include <gtest/gtest.h>

using bl::Clean_StrToInt;

TEST(CleanStrToInt, FirstRunOfDigits) {
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {" 45 %", 45},
        {"ab12cd34", 12},
        {"-7", 7},
        {"0099", 99},
        {"--- Zw 100 %", 100},
        {"7", 7},
        {"x2147483647", 2147483647},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Clean_StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

// 2147483648 is one more than the largest value the test above accepts, so an overflow has to
// throw and not wrap.
TEST(CleanStrToInt, NoDigitsOrOutOfRangeRaise) {
    for (const char *text : {"", "letters only", " % ", "2147483648", "99999999999999999999"})
        EXPECT_THROW(Clean_StrToInt(QString::fromLatin1(text)), bl::ConversionError) << text;
}

TEST(FileDialogFilter, SectionFiltersBecomeQtFilters) {
    struct Case {
        const char *given, *expected;
    };
    // A pattern the label already shows in brackets is not added twice; where the two differ, as
    // in the third row, the real list follows the label.
    const Case cases[] = {
        {"Corvantine 1.4 Plugin (corvantine.so)|corvantine.so",
         "Corvantine 1.4 Plugin (corvantine.so)"},
        {"Corvantine 1.3b Plugin (flash_setup.so)|flash_setup.so",
         "Corvantine 1.3b Plugin (flash_setup.so)"},
        {"Corvantine Plugin (*.so)|corvantine.so;flash_setup.so",
         "Corvantine Plugin (*.so) (corvantine.so flash_setup.so)"},
        {"Plugins|*.so|All files|*", "Plugins (*.so);;All files (*)"},
        {"Dreambox backups (*.blz)", "Dreambox backups (*.blz)"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bl::QtFileDialogFilter(c.given).toStdString(), c.expected) << c.given;
}
