/*
 * Starts the program in a throwaway folder for each test and checks the frame of the main window:
 * the hint line, the captions, the about page, the step icons and the enabled state. The test
 * language makes text n read "english n", so an expected string names its table entry directly.
 * Mouse events are built by hand and sent to the widgets, and the hint is then read from
 * HelpLabel. That label keeps its text between moves, so the tests first bring it to a known state
 * where an old hint could hide a failure.
 */
#include "app_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <optional>

using namespace bl;

namespace {

class Frame : public bl::test::AppFixture {
protected:
    void SetUp() override {
        // The base class must run first, because it creates the Locale folder that writeLanguage()
        // writes into.
        AppFixture::SetUp();
        writeLanguage("english", "english");
        writeIni(
            iniWith({"0", "root", "pw", "ip", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        ASSERT_TRUE(start());
    }
    // A mouse move as the window system delivers it: to the widget, then up to its parents
    // while nobody takes it.
    void moveOver(QWidget *w) {
        QWidget *target = w;
        // A scroll area, such as the two image lists, gets its mouse events on the viewport that
        // covers it, so the move has to be sent there to arrive as a real one would.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            target = area->viewport();
        const QPointF local(target->width() / 2.0, target->height() / 2.0);
        // No button is held, and Qt hands such a move only to widgets that have mouse tracking on,
        // so this exercises plain hovering and not dragging.
        QMouseEvent move(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    QString status() { return form().ui.HelpLabel->text(); }
};

// This test adds no items to the image lists, so LB_img and LB_inflash are expected to show 157
// and 159. With items in them the hints change to 156 and 158, which ImageListHintsDependOnItems
// checks.
TEST_F(Frame, HintsFollowTheTable) {
    auto &ui = form().ui;
    const std::pair<QWidget *, QString> cases[] = {
        {ui.SB_Flash, "english 7"},         {ui.SB_Multiboot, "english 8"},
        {ui.SB_configure, "english 9"},     {ui.AboutPanel, "english 10"},
        {ui.DragDropPanel1, "english 26"},  {ui.SB_flashBackup, "english 251"},
        {ui.SBrimuovi, "english 153"},      {ui.SBrinomina, "english 154"},
        {ui.DragDropPanel2, "english 155"}, {ui.SBboot, "english 160"},
        {ui.MB_RefreshSB, "english 161"},   {ui.SB_imageSize, "english 216"},
        {ui.SBbackup, "english 217"},       {ui.LB_img, "english 157"},
        {ui.LB_inflash, "english 159"},
    };
    for (const auto &[widget, text] : cases) {
        // Without clearing, a widget that sets no hint would be judged on the text left by the
        // case before it.
        form().ui.HelpLabel->clear();
        moveOver(widget);
        EXPECT_EQ(status(), text) << widget->objectName().toStdString();
    }
}

TEST_F(Frame, ImageListHintsDependOnItems) {
    form().sections.multiboot->MediumName = QStringLiteral("usb stick");
    form().ui.LB_img->addItem("image one");
    form().ui.LB_inflash->addItem("flash");
    moveOver(form().ui.LB_img);
    // The hint is put together from text 156, a space, the medium's name and a full stop.
    EXPECT_EQ(status(), "english 156 usb stick.");
    moveOver(form().ui.LB_inflash);
    EXPECT_EQ(status(), "english 158");
}

TEST_F(Frame, HintsFollowALanguageChangeAtOnce) {
    writeLanguage("italiano", "italiano");
    // The new language file was written after start-up, so the language list has to be built again
    // before findText() can find it.
    form().InitLocale();
    const int it = form().ui.LinguaComboBox->findText("italiano");
    ASSERT_GE(it, 0);
    form().ui.LinguaComboBox->setCurrentIndex(it);
    // Filled before the handler runs, so that finding it empty afterwards proves the handler
    // cleared it.
    form().sections.multiboot->MountPoint = QStringLiteral("/hdd");
    form().LinguaComboBoxChange();
    EXPECT_TRUE(form().sections.multiboot->MountPoint.isEmpty())
        << "a change of language forgets the multiboot medium";
    moveOver(form().ui.SB_Flash);
    EXPECT_EQ(status(), "italiano 7");
    // A caption is checked as well as a hint: the change must rewrite texts already on display,
    // not just those looked up at the next mouse move.
    EXPECT_EQ(form().ui.LBL_butt2->text(), "italiano 5");
}

// A point of the widget where none of its children lies.
std::optional<QPoint> emptySpot(QWidget *w) {
    // Tries every third pixel, row by row from (1, 1), and returns the first hit. A widget wholly
    // covered by its children gives nullopt, which the callers treat as a failed test.
    for (int y = 1; y < w->height(); y += 3)
        for (int x = 1; x < w->width(); x += 3)
            if (!w->childAt(x, y))
                return QPoint(x, y);
    return std::nullopt;
}

// Unlike moveOver(), this sends the event to the widget itself at a point the caller chose, with
// no detour to a viewport.
void moveAt(QWidget *w, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

TEST_F(Frame, ClearingKeepingAndLeavingTheHint) {
    auto &ui = form().ui;
    // the page background and the section-button panel clear it
    for (QWidget *clearer : {static_cast<QWidget *>(&form()), ui.TabSheet1, ui.TabSheet3,
                             static_cast<QWidget *>(ui.ButtonPanel1),
                             static_cast<QWidget *>(ui.LBL_butt1), ui.TabSheet2, ui.TabSheet5}) {
        // Each round sets a hint first and asserts it, so the empty text at the end can only come
        // from the move over the clearer.
        moveOver(ui.SB_Flash);
        ASSERT_EQ(status(), "english 7");
        const auto spot = emptySpot(clearer);
        ASSERT_TRUE(spot) << clearer->objectName().toStdString();
        moveAt(clearer, *spot);
        EXPECT_EQ(status(), "") << clearer->objectName().toStdString();
    }
    // a control without a hint of its own keeps the old one
    for (QWidget *plain : {static_cast<QWidget *>(ui.LBL_recent), static_cast<QWidget *>(ui.IP)}) {
        // The window background clears the hint, and an untaken move travels up to the parents. A
        // move that began on one of these controls must still not count as a move over the
        // background.
        moveOver(ui.SB_Flash);
        moveOver(plain);
        EXPECT_EQ(status(), "english 7") << plain->objectName().toStdString();
    }
    // the about page and the plug-in sheet leave it unchanged
    for (QWidget *page : {ui.TabSheet4, ui.TabSheet6}) {
        moveOver(ui.SB_Flash);
        const auto spot = emptySpot(page);
        ASSERT_TRUE(spot);
        moveAt(page, *spot);
        EXPECT_EQ(status(), "english 7") << page->objectName().toStdString();
    }
}

TEST_F(Frame, AboutPanelClickShowsTheAboutPage) {
    auto &ui = form().ui;
    // Begins on another section and another page, so the checks below can't pass on a state that
    // was there before the click.
    ui.SB_Flash->setChecked(true);
    ui.PageControl1->setCurrentWidget(ui.TabSheet1);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3),
                      ui.AboutPanel->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // In a release event the button that caused it is no longer among the held ones, hence
    // LeftButton followed by NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3),
                        ui.AboutPanel->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(ui.AboutPanel, &press);
    QApplication::sendEvent(ui.AboutPanel, &release);
    EXPECT_TRUE(ui.SB_TAB4->isChecked());
    EXPECT_FALSE(ui.SB_Flash->isChecked());
    EXPECT_EQ(ui.PageControl1->currentWidget(), ui.TabSheet4);
}

TEST_F(Frame, DescriptionJoinsThirteenTextsWithCR) {
    // Gives each text one letter by its distance from 196: 196 becomes "a", 197 "b" and 208 "m". A
    // missing, swapped or repeated text then shows up in the joined string, as would a CR at its
    // end.
    for (int n = 196; n <= 208; ++n)
        form().LocaleStrings.setText(n, QString(QChar('a' + (n - 196))));
    form().INIT_TEXT_LABELS();
    EXPECT_EQ(form().ui.DescLabel->property("composedText").toString(),
              "a\rb\rc\rd\re\rf\rg\rh\ri\rj\rk\rl\rm");
}

TEST_F(Frame, CaptionsComeFromTheLanguageTable) {
    const std::pair<const char *, int> cases[] = {
        {"LABEL_TESTODI", 1},  {"LBL_step_7", 21},        {"SB_SETTINGS1", 103},
        {"TimerLbox", 105},    {"MB_step4B", 62},         {"SBboot", 69},
        {"CB_Tlist1", 256},    {"CB_Tlist2", 256},        {"LB_scegliCartella", 258},
        {"SpeedButton1", 111}, {"InstallCorvantine", 76},
    };
    // Widgets are looked up by object name, so renaming one breaks its case here. One that is
    // neither a label nor a button leaves the text empty and fails the comparison.
    for (const auto &[name, number] : cases) {
        auto *w = form().findChild<QWidget *>(name);
        ASSERT_NE(w, nullptr) << name;
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w))
            text = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        EXPECT_EQ(text, "english " + QString::number(number)) << name;
    }
    EXPECT_EQ(form().ui.DragDropPanel1->caption(), "english 12");
    // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is two parents
    // above the page.
    auto *tabs = qobject_cast<QTabWidget *>(form().ui.TabSheet5->parentWidget()->parentWidget());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(tabs->indexOf(form().ui.TabSheet5)), "english 53");
    EXPECT_EQ(tabs->tabText(tabs->indexOf(form().ui.TabSheet6)), "english 54");
}

TEST_F(Frame, SetImageBitmapReplacesTheOldIcon) {
    QLabel *image = form().ui.IM_step0;
    form().setImageBitmap(image, 0);
    const QImage running = image->pixmap().toImage();
    form().setImageBitmap(image, 1);
    const QImage done = image->pixmap().toImage();
    ASSERT_EQ(done.size(), QSize(16, 16));
    // If both icons looked the same, the pixel comparison below could not tell a replaced icon
    // from one that stayed.
    EXPECT_NE(running, done);
    // exactly the done icon over white: the arrow left nothing behind
    QImage expected(16, 16, QImage::Format_ARGB32_Premultiplied);
    // Builds the wanted result separately: icon 1 alone on a white 16x16 ground. Had the new icon
    // been drawn over the old one, icon 0 would show through wherever icon 1 is transparent.
    expected.fill(Qt::white);
    {
        // The inner block ends the painter before the image is compared.
        QPainter p(&expected);
        p.drawPixmap(0, 0, form().ui.ImageList1[1]);
    }
    // QImage counts images of different formats as unequal, so the format is matched first.
    EXPECT_EQ(done.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

} // namespace

namespace {

// Qt passes a disabled state down to child widgets. These four windows must be exempt, because
// they are used while the main window is off; the OK button is checked too, since an enabled
// dialog could still hold a disabled control.
TEST_F(Frame, DialogsAndTerminalStayUsableWhileASessionDisablesTheWindow) {
    form().setMainWindowEnabled(false);
    EXPECT_FALSE(form().isEnabled());
    EXPECT_FALSE(form().ui.SB_Flash->isEnabled());
    for (QWidget *w : {static_cast<QWidget *>(form().WAITform.get()),
                       static_cast<QWidget *>(form().SimpleWaitForm.get()),
                       static_cast<QWidget *>(form().WND_RIAVVIO.get()),
                       static_cast<QWidget *>(form().TelnetForm.get())}) {
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(form().WAITform->ImageNameOkButton->isEnabled());
    form().setMainWindowEnabled(true);
    EXPECT_TRUE(form().ui.SB_Flash->isEnabled());
}

} // namespace
