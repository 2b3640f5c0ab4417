// The transfer-progress handler of the session: the percentage arithmetic, the "#,##" numbers
// and where each kind of transfer shows its progress.
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/Session.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ScriptedPrompts.h"
#include "widgets/SharedDialogs.h"

#include <QDir>
#include <QProgressBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bl;

namespace {

struct PercentCase {
    qint64 total, count;
    std::optional<int> pct;
};

class Percent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(Percent, RoundsUpWithoutOverflow) {
    EXPECT_EQ(TransferPercent(GetParam().total, GetParam().count), GetParam().pct)
        << GetParam().total << " / " << GetParam().count;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Percent,
    ::testing::Values(PercentCase{1000, 1, 1}, PercentCase{1000, 999, 100}, PercentCase{1000, 0, 0},
                      PercentCase{1000, 1000, 100}, PercentCase{30000000, 3000000, 10},
                      PercentCase{30000000, 29999999, 100}, PercentCase{1000, 1500, 150},
                      PercentCase{1835008, 65536, 4}, PercentCase{0, 10, std::nullopt},
                      PercentCase{-1, 10, std::nullopt}),
    ::bl::test::namedBy([](const PercentCase &c) {
        return std::to_string(c.count) + " of " + std::to_string(c.total);
    }));

struct FormatCase {
    double value;
    QLocale::Language language;
    const char *text;
};

class HashCommaHash : public ::testing::TestWithParam<FormatCase> {};

TEST_P(HashCommaHash, GroupsAndRounds) {
    EXPECT_EQ(FormatThousands(GetParam().value, QLocale(GetParam().language)),
              QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, HashCommaHash,
                         ::testing::Values(FormatCase{0, QLocale::English, ""},
                                           FormatCase{0.49, QLocale::English, ""},
                                           FormatCase{0.5, QLocale::English, "1"},
                                           FormatCase{999, QLocale::English, "999"},
                                           FormatCase{1234, QLocale::English, "1,234"},
                                           FormatCase{1234567.6, QLocale::English, "1,234,568"},
                                           FormatCase{1234567, QLocale::German, "1.234.567"},
                                           FormatCase{2.5, QLocale::English, "3"}),
                         ::bl::test::namedBy([](const FormatCase &c) {
                             return QLocale::languageToCode(c.language).toStdString() + " " +
                                    std::to_string(c.value);
                         }));

class Progress : public ::testing::Test {
protected:
    Progress() : temp(texts, prompts), session(settings, temp, prompts, texts, view, pump) {
        texts.setText(117, "bytes");
        session.setWaitProgress(&wait);
        session.setNumberLocale(QLocale(QLocale::English));
        wait.GA->setRange(0, 100);
        wait.GA->setValue(0);
        session.FtpProgressOn = true;
        session.TransferTotal = 1000;
    }

    LocaleTable texts;
    test::ScriptedPrompts prompts;
    TempFolder temp;
    FixedConnection settings{"192.168.0.10", "root", "pw"};
    test::RecordingView view;
    test::CountingPump pump;
    Session session;
    TWAITform wait;
};

TEST_F(Progress, OffDoesNothing) {
    session.FtpProgressOn = false;
    session.IdFTP1Work(WorkMode::Write, 500);
    EXPECT_TRUE(view.flashTexts.isEmpty());
    EXPECT_TRUE(view.flashPercents.empty());
    EXPECT_EQ(pump.runs, 0);
}

TEST_F(Progress, FlashUploadShowsBytesAndPercent) {
    session.TransferTotal = 30000000;
    session.IdFTP1Work(WorkMode::Write, 3000000);
    session.IdFTP1Work(WorkMode::Write, 0);
    EXPECT_EQ(view.flashTexts, QStringList({"(3,000,000 bytes)", "( bytes)"}));
    EXPECT_EQ(view.flashPercents, std::vector<int>({10, 0}));
    EXPECT_EQ(pump.runs, 2) << "the message loop runs once per progress event";
    EXPECT_TRUE(view.mbTexts.isEmpty());
}

TEST_F(Progress, MultibootImageUploadShowsKilobytes) {
    view.multiboot = true;
    session.IdFTP1Work(WorkMode::Write, 2048);
    session.IdFTP1Work(WorkMode::Write, 0);
    session.IdFTP1Work(WorkMode::Write, 1500);
    EXPECT_EQ(view.mbTexts, QStringList({"(2 Kb)", "( Kb)", "(1 Kb)"}));
    EXPECT_EQ(view.mbPercents, std::vector<int>({204, 0, 150})) << "passed on uncapped";
    EXPECT_TRUE(view.flashTexts.isEmpty());
}

TEST_F(Progress, TarTransferAndBackupsMoveTheWaitBar) {
    view.multiboot = true;
    session.Channel.TarMode = 2;
    session.IdFTP1Work(WorkMode::Read, 250);
    EXPECT_EQ(wait.GA->value(), 25);
    EXPECT_TRUE(view.mbPercents.empty());

    view.multiboot = false;
    session.Channel.TarMode = 0;
    session.Channel.BackupStep = 2;
    session.IdFTP1Work(WorkMode::Read, 600);
    EXPECT_EQ(wait.GA->value(), 60);
    session.Channel.BackupStep = 0;
    session.Channel.RestoreStep = 1;
    session.IdFTP1Work(WorkMode::Write, 1700);
    EXPECT_EQ(wait.GA->value(), 100) << "past the total the bar shows its maximum";
    EXPECT_TRUE(view.flashTexts.isEmpty());
}

TEST_F(Progress, NoTotalKeepsThePercentages) {
    session.TransferTotal = -1;
    session.IdFTP1Work(WorkMode::Read, 4096);
    EXPECT_TRUE(view.flashPercents.empty());
    EXPECT_EQ(view.flashTexts, QStringList({"(4,096 bytes)"}));
    session.Channel.BackupStep = 1;
    wait.GA->setValue(33);
    session.IdFTP1Work(WorkMode::Read, 8192);
    EXPECT_EQ(wait.GA->value(), 33);
}

TEST_F(Progress, ClosingWithoutAnyConnection) {
    QTemporaryDir base;
    ASSERT_TRUE(temp.Prepare(base.path())) << temp.problem().toStdString();
    ASSERT_TRUE(temp.TEMP_DIR(true));
    ASSERT_TRUE(QDir(temp.path()).exists());
    EXPECT_FALSE(session.TempDirAndConnect(true));
    EXPECT_FALSE(QDir(temp.path()).exists());
    EXPECT_EQ(view.enabled, std::vector<bool>({true}));
    EXPECT_TRUE(prompts.messages.empty());
}

} // namespace
