// Which file names make up the box's settings, and which names may become local files.
#include "settings/SettingsTransfer.h"

#include <gtest/gtest.h>

using namespace bl;

namespace {

// Each row is asked six times, once per combination of the option flags, so a change to one word
// set shows which option it leaks into. Restore is narrower than backup: config goes into a backup
// with either timer setting, but back to the box only with the all-settings flag. Timer files
// follow the timer flag alone, so timer.epl stays out when just all settings is asked for.
TEST(SettingsNames, WordSetsOfBackupAndRestore) {
    struct Case {
        const char *name;
        bool backup, backupTimers;                     // BACKUP_SETTINGS without / with timers
        bool restore, restoreTimers, restoreAll, both; // RESTORE: plain, timers, all, timers+all
    };
    const Case cases[] = {
        {"bouquets", true, true, true, true, true, true},
        {"userbouquet.favourites.tv", true, true, true, true, true, true},
        {"services", true, true, true, true, true, true},
        {"config", true, true, false, false, true, true},
        {"registry", true, true, false, false, true, true},
        {"playlist.epl", true, true, false, false, true, true},
        {"timeOffsetMap", true, true, false, false, true, true},
        {"timer.epl", false, true, false, true, false, true},
        {"timers.xml", false, true, false, true, false, true},
        // Copies the box or the user keeps are never settings.
        {"services.bak", false, false, false, false, false, false},
        {"userbouquet.tv.org", false, false, false, false, false, false},
        {"bouquets.org", false, false, false, false, false, false},
        {"timer.bak", false, false, false, false, false, false},
        // Case-sensitive, plain substrings.
        {"Bouquets", false, false, false, false, false, false},
        {"SERVICES", false, false, false, false, false, false},
        {"timeoffsetmap", false, false, false, false, false, false},
        {"satellites.xml", false, false, false, false, false, false},
        {"lamedb", false, false, false, false, false, false},
    };
    // The trace puts the name into a failure message, since the six checks look the same for every
    // row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString n = QString::fromLatin1(c.name);
        EXPECT_EQ(SettingsTransfer::isBackupName(n, false), c.backup);
        EXPECT_EQ(SettingsTransfer::isBackupName(n, true), c.backupTimers);
        EXPECT_EQ(SettingsTransfer::isRestoreName(n, false, false), c.restore);
        EXPECT_EQ(SettingsTransfer::isRestoreName(n, true, false), c.restoreTimers);
        EXPECT_EQ(SettingsTransfer::isRestoreName(n, false, true), c.restoreAll);
        EXPECT_EQ(SettingsTransfer::isRestoreName(n, true, true), c.both);
    }
}

// A name here becomes the last part of a local path, so separators, control characters and two
// dots at either end are refused. A single leading dot passes, and so do spaces, brackets and
// letters outside ASCII. The backslash counts as a separator although Linux would allow it in a
// name.
TEST(SettingsNames, OnlyPlainNamesBecomeFiles) {
    const std::pair<QString, bool> cases[] = {
        {"userbouquet.favourites.tv", true},
        {"user bouquet (1).tv", true},
        {".hidden-bouquet", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..bouquets", false},
        {"bouquets..", false},
        {"../bouquets", false},
        {"sub/bouquets", false},
        {"sub\\bouquets", false},
        {"/bouquets", false},
        {"bouquets\r", false},
        {"bouquets\nservices", false},
        {QString("bouquets") + QChar(0x7f), false},
        {QString("bou") + QChar(0x01) + "quets", false},
        {QString::fromUtf8("bouquet-\xc3\xa9t\xc3\xa9"), true},
    };
    // The name is printed on failure because the loop sets no trace, and several rows differ by a
    // single character.
    for (const auto &[name, safe] : cases)
        EXPECT_EQ(SettingsTransfer::isSafeName(name), safe) << name.toStdString();
}

} // namespace
