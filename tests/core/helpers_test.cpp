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

// 2147483648 is one more than the largest value the test above accepts, so an overflow has to
// throw and not wrap.
TEST(CleanStrToInt, NoDigitsOrOutOfRangeRaise) {
    for (const char *text : {"", "letters only", " % ", "2147483648", "99999999999999999999"})
        EXPECT_THROW(Clean_StrToInt(QString::fromLatin1(text)), bl::ConversionError) << text;
}

TEST(Excerpt, QuotesAShortPieceOfABoxText) {
    const struct {
        const char *name;
        QString text;
        qsizetype max;
        QString expected;
    } cases[] = {
        {"short text unchanged", QStringLiteral("*** JIMG WRITE ERROR!"), 60,
         QStringLiteral("*** JIMG WRITE ERROR!")},
        {"exactly the bound", QString(60, u'a'), 60, QString(60, u'a')},
        {"cut after the bound", QString(61, u'a'), 60, QString(60, u'a') + "..."},
        {"long line", QString(67000000, u'z'), 200, QString(200, u'z') + "..."},
        {"control characters", QStringLiteral("a\rb\nc\x1b[2Jd\x7f"), 60,
         QStringLiteral("a?b?c?[2Jd?")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bl::Excerpt(c.text, c.max), c.expected) << c.name;
}
