#include "core/Errors.h"
#include "core/TextHelpers.h"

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

TEST(CleanStrToInt, NoDigitsOrOutOfRangeRaise) {
    for (const char *text : {"", "letters only", " % ", "2147483648", "99999999999999999999"})
        EXPECT_THROW(Clean_StrToInt(QString::fromLatin1(text)), bl::ConversionError) << text;
}
