// The Rapidterm window against the simulated box: it logs in with the box's own login dialogue,
// changes to the folder it was opened for, its buttons reach the box's shell, and a full-screen
// program draws on all 25 rows.
#include "app/terminal/TTelnetForm.h"
#include "core/ConnectionSettings.h"
#include "tests/box/SimBox.h"
#include "tests/support/CaseNames.h"
#include "tests/support/NeedsRoot.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using bl::TTelnetForm;
using bl::TTnEmulVT;
using bl::test::SimBox;

namespace {

constexpr int kWaitMs = 20000; // a bound for a stuck session, never a measurement

class TerminalOnSimBox : public ::testing::Test {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        SimBox::Options options;
        options.password = "pass word;$(reboot)";
        // The terminal is the user's own shell: what they type is theirs to choose (top, cat ...).
        options.oldUserland = false;
        box = SimBox::start(options);
        ASSERT_TRUE(box);
        ip = QString::fromStdString(box->ip());
        settings = std::make_unique<bl::FixedConnection>(ip, QString::fromStdString(box->user()),
                                                         QString::fromStdString(box->password()));
        form = std::make_unique<TTelnetForm>(*settings);
    }
    TTnEmulVT &term() const { return *form->TnEmulVT1; }
    QString screen() const {
        QString s;
        for (int r = 0; r < TTnEmulVT::Rows; ++r)
            s += term().rowText(r) + "\n";
        return s;
    }
    void waitScreen(const std::function<bool()> &pred, const char *what) {
        if (!QTest::qWaitFor(pred, kWaitMs))
            FAIL() << "waiting for " << what << "; the screen:\n" << screen().toStdString();
    }
    // The prompt of the box's shell in that folder on the cursor's row.
    bool promptIn(const QString &dir) const {
        return term().rowText(term().cursorRow()).endsWith(dir + " >");
    }

    std::unique_ptr<SimBox> box;
    QString ip;
    std::unique_ptr<bl::FixedConnection> settings;
    std::unique_ptr<TTelnetForm> form;
};

TEST_F(TerminalOnSimBox, LogsInByItselfAndChangesToTheStartFolder) {
    bl::TelnetHereSBClick(*form, *settings, QStringLiteral("/var/tuxbox"));
    waitScreen([&] { return form->AutoLoginDone; }, "the auto-login");
    waitScreen([&] { return promptIn("/var/tuxbox"); }, "the prompt in the start folder");
    EXPECT_FALSE(screen().contains("pass word")) << "the password is never shown";
    EXPECT_EQ(term().rowText(0), "Connecting to '" + ip + "'");
    EXPECT_EQ(box->boots(), 1) << "the hostile password ran nothing on the box";

    // a button types its command
    form->SpeedButtonClick(4); // "cat .version" + CR
    waitScreen([&] { return screen().contains("No such file") || screen().contains("version="); },
               "the answer of cat .version");
    form->FormHide();
    EXPECT_FALSE(term().isConnected());
}

TEST_F(TerminalOnSimBox, ConfigurePageOpensAtTheRootAndTopFillsTheScreen) {
    bl::SBrapidtermClick(*form, *settings);
    EXPECT_EQ(form->StartDir, "/");
    waitScreen([&] { return form->AutoLoginDone; }, "the auto-login");
    waitScreen([&] { return promptIn("~"); }, "the prompt in the root");
    // the box's programs know the terminal's size
    QTest::keyClicks(&term(), "stty size");
    QTest::keyClick(&term(), Qt::Key_Return);
    waitScreen([&] { return screen().contains("\n25 80\n"); }, "the window size");
    QTest::keyClicks(&term(), "top");
    QTest::keyClick(&term(), Qt::Key_Return);
    // top clears the screen and draws its header and process table from the first row
    waitScreen(
        [&] {
            return term().rowText(0).startsWith("Mem:") && term().rowText(3).contains("PID") &&
                   term().rowText(3).contains("COMMAND");
        },
        "top's screen");
    EXPECT_FALSE(screen().contains("Connecting to")) << "top cleared the screen";
    QTest::keyClick(&term(), Qt::Key_Q);
    waitScreen([&] { return promptIn("~"); }, "the prompt after top");
}

// A Login or Password holding a control character is never typed by the auto-login: its line
// break would end the login's line and hand the rest to the box's shell.
class TerminalControlCharacters
    : public TerminalOnSimBox,
      public ::testing::WithParamInterface<std::tuple<const char *, bool>> {};

TEST_P(TerminalControlCharacters, AutoLoginSendsNothingAndSaysWhy) {
    const auto [separator, inLogin] = GetParam();
    const std::string canary = std::string("/tmp/pwned_term_") + (inLogin ? "login" : "pw");
    const QString value = (inLogin ? settings->Login() : settings->Password()) +
                          QString::fromLatin1(separator, separator[0] ? -1 : 1) + "touch " +
                          QString::fromStdString(canary);
    if (inLogin)
        settings->set(ip, value, settings->Password());
    else
        settings->set(ip, settings->Login(), value);
    const QString setting = inLogin ? "Login" : "Password";

    bl::SBrapidtermClick(*form, *settings);
    waitScreen([&] { return screen().contains("The " + setting + " setting"); },
               "the refusal on the screen");
    EXPECT_TRUE(form->AutoLoginDone) << "the auto-login has stopped";
    EXPECT_FALSE(screen().contains("touch")) << "the value is never shown";
    // Time for anything the window might still send to reach the box's shell.
    QTest::qWait(1500);
    EXPECT_FALSE(box->exists(canary));
    EXPECT_FALSE(screen().contains("Password:")) << "not even the login was typed:\n"
                                                 << screen().toStdString();
    EXPECT_FALSE(screen().contains("~ >"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalControlCharacters,
                         ::testing::Combine(::testing::Values("\r", "\n", ""), ::testing::Bool()),
                         ::bl::test::namedBy([](const std::tuple<const char *, bool> &c) {
                             const std::string what = std::get<0>(c);
                             return std::string(what == "\r"   ? "CR"
                                                : what == "\n" ? "LF"
                                                               : "nothing") +
                                    (std::get<1>(c) ? " in the login" : " in the password");
                         }));

} // namespace
