#include "core/LocaleTable.h"
#include "widgets/SharedDialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace bl;

namespace {

// Entry 186 becomes "t186", and so on, so a dialog that reads the wrong entry shows a wrong
// number.
LocaleTable numberedTexts() {
    LocaleTable t;
    for (int n = 0; n < LocaleTable::Count; ++n)
        t.setText(n, "t" + QString::number(n));
    return t;
}

// The button has a fixed text until the first show, which is when the table's texts are put in.
TEST(RestartDialog, TextsAndAbortResetOnEachShow) {
    LocaleTable texts = numberedTexts();
    TWND_RIAVVIO dialog(texts);
    EXPECT_EQ(dialog.AbortButton->text(), "Esci ora");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "t186");
    EXPECT_EQ(dialog.StaticText1->property("composedText").toString(),
              "\rt187\r\rt188\r\rt189\rt190\r\rt191\r\rt192\rt193\r\rt194");
    EXPECT_EQ(dialog.AbortButton->text(), "t195");
    EXPECT_FALSE(dialog.AbortRequested());
    // The second click must not switch the request off again: the flag is set, not toggled.
    dialog.AbortButton->click();
    dialog.AbortButton->click();
    EXPECT_TRUE(dialog.AbortRequested());
    EXPECT_TRUE(dialog.isVisible()) << "the caller's loop closes it";
    dialog.hide();
    EXPECT_TRUE(dialog.AbortRequested()) << "stays set until the next show";
    dialog.show();
    EXPECT_FALSE(dialog.AbortRequested());
}

TEST(WaitForm, ImageNameRefusesTheSeventeenthCharacter) {
    TWAITform wait;
    wait.ImageNameEdit->show();
    wait.show();
    wait.ImageNameEdit->clear();
    // Seventeen letters are typed, a to q, and the q must be refused.
    QTest::keyClicks(wait.ImageNameEdit, "abcdefghijklmnopq");
    EXPECT_EQ(wait.ImageNameEdit->text(), "abcdefghijklmnop");
    // A longer text set by a caller is not cut; the user can shorten it but not lengthen it.
    const QString longName = "A name of thirty-one characters";
    wait.ImageNameEdit->setText(longName);
    EXPECT_EQ(wait.ImageNameEdit->text(), longName);
    wait.ImageNameEdit->setFocus();
    // Puts the cursor behind the last character with nothing selected, so the "x" would lengthen
    // the text instead of replacing it.
    wait.ImageNameEdit->end(false);
    QTest::keyClicks(wait.ImageNameEdit, "x");
    EXPECT_EQ(wait.ImageNameEdit->text(), longName);
    QTest::keyClick(wait.ImageNameEdit, Qt::Key_Backspace);
    EXPECT_EQ(wait.ImageNameEdit->text(), longName.chopped(1));
    // The text is now 30 characters long, still over 16, so even getting back to its earlier
    // length is refused.
    QTest::keyClicks(wait.ImageNameEdit, "s");
    EXPECT_EQ(wait.ImageNameEdit->text(), longName.chopped(1));
}

TEST(WaitForm, FormatChoiceStartsOnDiscAndKeepsTheLastChoice) {
    TWAITform wait;
    EXPECT_EQ(wait.formatChoice(), 0);
    wait.RGFormatusb->show();
    wait.show();
    // The second button is looked up by its object name; renaming it in the form would give a null
    // pointer here.
    wait.findChild<QWidget *>("RGFormatusb_part1")->setFocus();
    QTest::mouseClick(wait.findChild<QWidget *>("RGFormatusb_part1"), Qt::LeftButton);
    wait.hide();
    wait.RGFormatusb->hide();
    EXPECT_EQ(wait.formatChoice(), 1);
    wait.show();
    EXPECT_EQ(wait.formatChoice(), 1);
}

TEST(WaitForm, OkButtonEndsTheModalInput) {
    // Neither Accepted (1) nor Rejected (0), so a finished signal that never came would show up.
    TWAITform wait;
    int result = -1;
    QObject::connect(&wait, &QDialog::finished, [&](int r) { result = r; });
    wait.ImageNameOkButton->show();
    // Unlike exec(), open() returns at once, which lets the test click the button itself.
    wait.open();
    wait.ImageNameOkButton->click();
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST(WaitForm, ProgressHoldsTheBarWithinItsRangeAndWritesTheLine) {
    TWAITform form;
    form.GA->setRange(0, 40);
    // Used through the interface, the way code that knows only WaitProgress would do it.
    WaitProgress &progress = form;
    const struct {
        int value;
        // QProgressBar ignores values outside its range, so the form has to bring them to the
        // nearest end itself. The -3 shows this best: the bar stands at 40 before it, and a value
        // merely ignored would leave 40 instead of 0.
        int shown;
    } cases[] = {{25, 25}, {40, 40}, {41, 40}, {1000, 40}, {-3, 0}, {0, 0}};
    for (const auto &c : cases) {
        progress.setBarValue(c.value);
        EXPECT_EQ(form.GA->value(), c.shown) << "value " << c.value;
    }
    progress.setStatusText("rcS");
    EXPECT_EQ(form.LBL1->text(), "rcS");
}

TEST(SimpleWaitForm, CaptionIsText144) {
    LocaleTable texts = numberedTexts();
    TSimpleWaitForm wait(texts);
    wait.LBL_simplewait->setText("please wait");
    wait.show();
    EXPECT_EQ(wait.windowTitle(), "t144");
    wait.close();
    wait.close(); // closing a hidden box does nothing
    EXPECT_FALSE(wait.isVisible());
}

} // namespace

namespace {

// A close request as the window system sends it (title bar, Alt+F4).
void userCloseRequest(QWidget *w) {
    QCloseEvent event;
    // This flag tells a user's close from a close() in the program. QEvent has no public setter
    // for it, so the helper of Qt's test library is used.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify() delivers it as it stands (sendEvent would make it the program's own).
    QCoreApplication::instance()->notify(w, &event);
}

TEST(SharedDialogs, EscapeAndTheTitleBarLeaveEachShownDialogShown) {
    LocaleTable texts = numberedTexts();
    TWAITform wait;
    TSimpleWaitForm simple(texts);
    TWND_RIAVVIO restart(texts);
    for (QDialog *dialog : {static_cast<QDialog *>(&wait), static_cast<QDialog *>(&simple),
                            static_cast<QDialog *>(&restart)}) {
        // Adds the dialog's name to failure messages, as all three run through the same checks.
        SCOPED_TRACE(dialog->objectName().toStdString());
        dialog->show();
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible()) << "Escape";
        userCloseRequest(dialog);
        EXPECT_TRUE(dialog->isVisible()) << "close request of the window system";
        // The caller's own close still closes it.
        dialog->close();
        EXPECT_FALSE(dialog->isVisible());
    }
    EXPECT_FALSE(restart.AbortRequested()) << "Escape is no abort";
}

// With EscapeCancels set, Escape closes the form as a rejection, the opposite of the default
// tested above.
TEST(WaitForm, EscapeCancelsOnlyWhereTheCallerAllowsIt) {
    TWAITform wait;
    wait.EscapeCancels = true;
    wait.show();
    QTest::keyClick(&wait, Qt::Key_Escape);
    EXPECT_FALSE(wait.isVisible());
    EXPECT_EQ(wait.result(), QDialog::Rejected);
}

} // namespace

namespace {

// The dialogs show the box's lines, image names and language texts: every label takes its text as
// plain text, so a text that looks like markup is never rendered.
TEST(SharedDialogs, EveryLabelShowsPlainText) {
    LocaleTable texts = numberedTexts();
    TWAITform wait;
    TSimpleWaitForm simple(texts);
    TWND_RIAVVIO restart(texts);
    for (QWidget *dialog : std::initializer_list<QWidget *>{&wait, &simple, &restart}) {
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        EXPECT_FALSE(labels.isEmpty());
        for (const QLabel *label : labels)
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << dialog->metaObject()->className() << " " << label->objectName().toStdString();
    }
    wait.setStatusText(QStringLiteral("<h1>Flash now!</h1>"));
    EXPECT_EQ(wait.LBL1->text(), QStringLiteral("<h1>Flash now!</h1>"));
}

} // namespace
