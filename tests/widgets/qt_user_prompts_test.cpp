// The file dialogs' filters: the sections write "description|pattern;pattern", Qt wants
// "description (pattern pattern)".
#include "widgets/QtUserPrompts.h"

#include <gtest/gtest.h>

TEST(FileDialogFilter, SectionFiltersBecomeQtFilters) {
    struct Case {
        const char *given, *expected;
    };
    // The first two descriptions already end with their patterns in parentheses, so nothing is
    // added. The third ends with "(*.so)", which differs from its real patterns, so these follow
    // it. The last two have no "|" and come back unchanged.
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
    // The given filter is printed on a mismatch, and the remaining cases still run.
    for (const Case &c : cases)
        EXPECT_EQ(bl::QtFileDialogFilter(c.given).toStdString(), c.expected) << c.given;
}
