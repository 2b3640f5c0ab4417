// One click is one operation, against the simulated box: a second click or key on an operation
// control that waited in the queue while the operation ran (a double-click, a key pressed during
// a transfer) starts nothing, neither while the operation runs nor after it; the real message
// boxes come up above the operation's progress dialog with the keyboard focus.
#include "box_app_fixture.h"
#include "widgets/QtUserPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>

#include <functional>
#include <string>

using namespace bl;
using bl::test::BoxAppFixture;
using bl::test::SimBox;

namespace {

// A click of the left button on the widget, as the window system queues one: delivered at the
// next pass of the message loop.
void queueClick(QWidget *w) {
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                   Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                   Qt::LeftButton, Qt::NoButton, {}));
}
// The space bar on the widget, which clicks a button that has the focus.
void queueSpace(QWidget *w) {
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, {}, " "));
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, {}, " "));
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class WindowOperations : public BoxAppFixture {
protected:
    void SetUp() override {
        BoxAppFixture::SetUp();
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        prepareBoxAndFiles("E");
    }
    void startProgram(UserPrompts *own = nullptr) {
        AppEnvironment e = env();
        if (own)
            e.prompts = own;
        program = std::make_unique<Program>(e);
        ASSERT_TRUE(program->start());
        pointAtTheBox();
    }
    // FTP logins the box has seen: one per session.
    int ftpLogins() const {
        QFile log(QString::fromStdString(box->controlDir()) + "/ftpd.log");
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(log.readAll().count("logged in"));
    }
};

// One operation of the window: how the user gets to its control, what it needs, and the control.
struct Operation {
    const char *name;
    std::function<void(WindowOperations &, TForm1 &, test::ScriptedPrompts &)> prepare;
    std::function<QAbstractButton *(TForm1 &)> control;
    // File dialog answers one run takes (each run is given them again).
    std::function<QStringList(const QString &root, int run)> files;
    // Answers to the questions one run asks.
    std::vector<MsgResult> answers = {};
};
// When the second input comes.
enum class Queued { BeforeTheFirstWait, AtTheResultMessage };
struct Case {
    Operation op;
    Queued when;
    bool key; // the space bar on the focused control instead of a click
};

std::string nameOf(const Case &c) {
    return std::string(c.op.name) +
           (c.when == Queued::BeforeTheFirstWait ? "_QueuedBeforeTheFirstWait"
                                                 : "_QueuedAtTheResultMessage") +
           (c.key ? "_Key" : "_Click");
}
std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    return nameOf(info.param);
}
void PrintTo(const Case &c, std::ostream *os) {
    *os << nameOf(c);
}

const Operation kReceive{
    "Receive",
    [](WindowOperations &, TForm1 &f, test::ScriptedPrompts &) { f.ui.SB_configure->click(); },
    [](TForm1 &f) { return f.ui.SB_riceviSettings; },
    [](const QString &, int) { return QStringList(); }};

const Operation kSend{"Send",
                      [](WindowOperations &, TForm1 &f, test::ScriptedPrompts &p) {
                          f.ui.SB_configure->click();
                          const QString own = f.environment().programDir + "/own";
                          QDir().mkpath(own);
                          QFile services(own + "/services");
                          ASSERT_TRUE(services.open(QIODevice::WriteOnly));
                          services.write("own services");
                          services.close();
                          p.fileAnswers.push_back(own + "/services");
                          f.ui.SB_ScegliSettings->click();
                          ASSERT_TRUE(f.ui.SB_inviaSettings->isEnabled());
                      },
                      [](TForm1 &f) { return f.ui.SB_inviaSettings; },
                      [](const QString &, int) { return QStringList(); }};

const Operation kFullBackup{
    "FullBackup",
    [](WindowOperations &, TForm1 &f, test::ScriptedPrompts &) { f.ui.SB_Flash->click(); },
    [](TForm1 &f) { return f.ui.SB_flashBackup; },
    [](const QString &root, int run) {
        return QStringList{root + "/full" + QString::number(run) + ".blz"};
    }};

// The Multiboot section button searches the box for the plug-in and its medium; the box has no
// plug-in, and the user declines to install it.
const Operation kMultibootSearch{"MultibootSearch",
                                 [](WindowOperations &, TForm1 &, test::ScriptedPrompts &) {},
                                 [](TForm1 &f) { return f.ui.SB_Multiboot; },
                                 [](const QString &, int) { return QStringList(); },
                                 {MsgResult::No}};

class SecondInput : public WindowOperations, public ::testing::WithParamInterface<Case> {};

TEST_P(SecondInput, StartsNothing) {
    const Case &c = GetParam();
    startProgram();
    c.op.prepare(*this, form(), prompts);
    ASSERT_FALSE(HasFatalFailure());
    QAbstractButton *control = c.op.control(form());
    control->setFocus();

    // The same operation twice, the second time with a second input queued. Each run is given
    // its file answers and one more that must stay unused.
    struct Run {
        int logins;
        QStringList texts;
        QStringList unused;
    };
    const auto run = [&](int n, bool second) {
        prompts.clear();
        prompts.fileAnswers.clear();
        for (const QString &f : c.op.files(root.path(), n))
            prompts.fileAnswers.push_back(f);
        prompts.fileAnswers.push_back(root.filePath("spare.blz"));
        prompts.answers.assign(c.op.answers.begin(), c.op.answers.end());
        const auto queue = [&] { c.key ? queueSpace(control) : queueClick(control); };
        bool queued = false;
        prompts.onMessage = [&](const test::ScriptedPrompts::Shown &) {
            if (second && c.when == Queued::AtTheResultMessage && !queued) {
                queued = true;
                queue();
            }
        };
        const int before = ftpLogins();
        if (second && c.when == Queued::BeforeTheFirstWait) {
            queued = true;
            queue();
        }
        control->click();
        settle();
        prompts.onMessage = nullptr;
        EXPECT_TRUE(queued || !second) << "the operation showed no message";
        EXPECT_TRUE(prompts.answers.empty()) << "a question was not asked";
        EXPECT_TRUE(form().isEnabled());
        EXPECT_FALSE(form().WAITform->isVisible());
        Run r{ftpLogins() - before, prompts.texts(), {}};
        for (const QString &f : prompts.fileAnswers)
            r.unused << f;
        return r;
    };
    const Run once = run(1, false);
    ASSERT_EQ(once.logins, 1) << str(once.texts.join("|"));
    ASSERT_EQ(once.unused, QStringList{root.filePath("spare.blz")});
    const Run twice = run(2, true);
    EXPECT_EQ(twice.logins, 1) << "sessions opened: " << twice.logins;
    EXPECT_EQ(twice.texts, once.texts);
    EXPECT_EQ(twice.unused, QStringList{root.filePath("spare.blz")}) << "a second run asked";
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
}

// Each case is one the window let through: the second input arrived while the window was
// enabled, before the session opened or after it closed.
INSTANTIATE_TEST_SUITE_P(Operations, SecondInput,
                         ::testing::Values(Case{kReceive, Queued::BeforeTheFirstWait, false},
                                           Case{kReceive, Queued::AtTheResultMessage, false},
                                           Case{kReceive, Queued::AtTheResultMessage, true},
                                           Case{kSend, Queued::BeforeTheFirstWait, false},
                                           Case{kFullBackup, Queued::BeforeTheFirstWait, false},
                                           Case{kFullBackup, Queued::AtTheResultMessage, true},
                                           Case{kMultibootSearch, Queued::AtTheResultMessage,
                                                false}),
                         caseName);

// The real message box of the receive's result: above the progress dialog, which is still shown
// (it closes after the message), owned by it and with the keyboard focus.
TEST_F(WindowOperations, ResultMessageComesUpAboveTheProgressDialogWithTheFocus) {
    QtUserPrompts real;
    startProgram(&real);
    real.setParent(&form());
    form().ui.SB_configure->click();

    bool seen = false, dialogShown = false, ownedByDialog = false, onTop = false, active = false;
    QString text;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto *boxShown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!boxShown || !boxShown->isVisible())
            return;
        // Let the box settle as the user sees it, then read what is in front.
        QCoreApplication::processEvents();
        seen = true;
        text = boxShown->text();
        dialogShown = form().WAITform->isVisible();
        ownedByDialog = boxShown->parentWidget() == form().WAITform.get();
        onTop = boxShown->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        active = QApplication::activeWindow() == boxShown;
        boxShown->accept();
    });
    user.start(20);
    form().ui.SB_riceviSettings->click();
    user.stop();

    ASSERT_TRUE(seen);
    EXPECT_EQ(text, "E 259");
    EXPECT_TRUE(dialogShown) << "the progress dialog closes only after the message";
    EXPECT_TRUE(ownedByDialog);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(active);
    EXPECT_FALSE(form().WAITform->isVisible());
}

// While the receive's downloads run, the window repaints: it shows itself disabled.
TEST_F(WindowOperations, WindowRepaintsWhileTheReceiveDownloads) {
    startProgram();
    form().ui.SB_configure->click();
    settle();
    struct PaintCounter : QObject {
        QWidget *window = nullptr;
        int whileDisabled = 0;
        bool eventFilter(QObject *o, QEvent *e) override {
            if (e->type() == QEvent::Paint && o->isWidgetType() &&
                static_cast<QWidget *>(o)->window() == window && !window->isEnabled())
                ++whileDisabled;
            return false;
        }
    } counter;
    counter.window = &form();
    qApp->installEventFilter(&counter);
    form().ui.SB_riceviSettings->click();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(prompts.texts(), QStringList{"E 259"});
    EXPECT_GT(counter.whileDisabled, 0);
}

} // namespace
