// The main window's controls: names, kinds, places, first states, and a layout in which the
// English captions fit and no control covers another or sticks out of its parent.
#include "UiCaptions.h"

#include "app/MainWindowUi.h"
#include "core/LocaleTable.h"
#include "widgets/TDragDropPanel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace bl {
namespace {

using uitest::CaptionRow;
using uitest::captionTable;

// Gives each test a freshly built and shown window, so clicks and texts of one test cannot reach
// the next. The window owns the controls and `ui` only points at them. Labels keep the texts
// setupUi() gave them until a test calls applyEnglish(). A QApplication must exist before SetUp()
// runs, as no QWidget can be built without one.
class MainWindowUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        ui.setupUi(window.get());
        // Showing the window lets Qt lay out the visible page, and processEvents() delivers the
        // layout events that show() has queued. Geometry checks and childAt() rely on both:
        // childAt() passes over hidden widgets.
        window->show();
        QApplication::processEvents();
    }

    // Loads the English language file and puts every caption on the window.
    void applyEnglish() {
        const QString path = uitest::englishLocalePath();
        // ASSERT macros need a function returning void and leave only this helper. The failure is
        // recorded, but the body of the calling test goes on.
        ASSERT_TRUE(QFile::exists(path)) << "missing " << path.toStdString();
        ASSERT_TRUE(texts.loadFile(path));
        uitest::applyCaptions(window.get(), texts);
        // New captions change size hints, and the layout requests that follow are queued. They
        // have to be handled before a test measures anything.
        QApplication::processEvents();
    }

    // Searches the whole tree below the window and gives null when no widget has the name. The
    // window itself, button groups and actions are not found this way.
    QWidget *find(const char *name) const {
        return window->findChild<QWidget *>(QString::fromLatin1(name));
    }

    std::unique_ptr<QWidget> window;
    MainWindowUi ui;
    LocaleTable texts;
};

// ---- names -------------------------------------------------------------------------------------

TEST_F(MainWindowUiTest, EveryMemberCarriesItsNameAsObjectName) {
    // Every control member, with the name it must carry.
    const struct {
        const char *name;
        // Holds the base class pointer, so labels, buttons, lists and pages fit in one table.
        QWidget *control;
    } controls[] = {
        {"ButtonPanel1", ui.ButtonPanel1},
        {"SB_Flash", ui.SB_Flash},
        {"LBL_butt1", ui.LBL_butt1},
        {"SB_Multiboot", ui.SB_Multiboot},
        {"LBL_butt2", ui.LBL_butt2},
        {"SB_configure", ui.SB_configure},
        {"LBL_butt3", ui.LBL_butt3},
        {"PageControl1", ui.PageControl1},
        {"TabSheet1", ui.TabSheet1},
        {"TabSheet2", ui.TabSheet2},
        {"TabSheet3", ui.TabSheet3},
        {"TabSheet4", ui.TabSheet4},
        {"HelpLabel", ui.HelpLabel},
        {"SB_TAB4", ui.SB_TAB4},
        {"AboutPanel", ui.AboutPanel},
        {"ST_flashTitle", ui.ST_flashTitle},
        {"HelpButt_flash", ui.HelpButt_flash},
        {"DragDropPanel1", ui.DragDropPanel1},
        {"SB_FlashOpenImage", ui.SB_FlashOpenImage},
        {"SB_flashBackup", ui.SB_flashBackup},
        {"LBL_recent", ui.LBL_recent},
        {"LB_recent", ui.LB_recent},
        {"CopiaSettingsCheckBox", ui.CopiaSettingsCheckBox},
        {"ST_conn2", ui.ST_conn2},
        {"TimerLbox", ui.TimerLbox},
        {"SB_SETTINGS1", ui.SB_SETTINGS1},
        {"SB_SETTINGS2", ui.SB_SETTINGS2},
        {"settingpanel", ui.settingpanel},
        {"LBL_settingspath", ui.LBL_settingspath},
        {"SB_SETTINGSDIR", ui.SB_SETTINGSDIR},
        {"StandByCheckBox", ui.StandByCheckBox},
        {"LBL_step_0", ui.LBL_step_0},
        {"LBL_step_1", ui.LBL_step_1},
        {"LBL_step_2", ui.LBL_step_2},
        {"LBL_step_3", ui.LBL_step_3},
        {"LBL_step_4", ui.LBL_step_4},
        {"LBL_step_5", ui.LBL_step_5},
        {"LBL_step_6", ui.LBL_step_6},
        {"LBL_step_7", ui.LBL_step_7},
        {"IM_step0", ui.IM_step0},
        {"IM_step1", ui.IM_step1},
        {"IM_step2", ui.IM_step2},
        {"IM_step3", ui.IM_step3},
        {"IM_step4", ui.IM_step4},
        {"IM_step5", ui.IM_step5},
        {"IM_step6", ui.IM_step6},
        {"IM_step7", ui.IM_step7},
        {"LBL_step_0B", ui.LBL_step_0B},
        {"LBL_step_2B", ui.LBL_step_2B},
        {"LBL_step_7B", ui.LBL_step_7B},
        {"PBar_percento", ui.PBar_percento},
        {"Lab_percento", ui.Lab_percento},
        {"LB_flash", ui.LB_flash},
        {"Panel3", ui.Panel3},
        {"ST_MB_TITLE", ui.ST_MB_TITLE},
        {"HelpButt_multiboot", ui.HelpButt_multiboot},
        {"Label3", ui.Label3},
        {"LB_inflash", ui.LB_inflash},
        {"Label2", ui.Label2},
        {"LB_img", ui.LB_img},
        {"SBboot", ui.SBboot},
        {"SBrimuovi", ui.SBrimuovi},
        {"SBrinomina", ui.SBrinomina},
        {"SB_imageSize", ui.SB_imageSize},
        {"SBbackup", ui.SBbackup},
        {"TelnetHereSB", ui.TelnetHereSB},
        {"SpeedButton4", ui.SpeedButton4},
        {"IM_usbpen", ui.IM_usbpen},
        {"IM_hdd", ui.IM_hdd},
        {"MB_RefreshSB", ui.MB_RefreshSB},
        {"ST_cvautodetect", ui.ST_cvautodetect},
        {"ST_immagini", ui.ST_immagini},
        {"ST_MBfreeSpace", ui.ST_MBfreeSpace},
        {"Image3", ui.Image3},
        {"Image4", ui.Image4},
        {"Refresh", ui.Refresh},
        {"PageControl2", ui.PageControl2},
        {"TabSheet5", ui.TabSheet5},
        {"TabSheet6", ui.TabSheet6},
        {"ST_mbinstall", ui.ST_mbinstall},
        {"DragDropPanel2", ui.DragDropPanel2},
        {"SB_MBopenImage", ui.SB_MBopenImage},
        {"MB_img0", ui.MB_img0},
        {"MB_step0", ui.MB_step0},
        {"MB_img0b", ui.MB_img0b},
        {"MB_step0b", ui.MB_step0b},
        {"MB_img1", ui.MB_img1},
        {"MB_step1", ui.MB_step1},
        {"MB_img2", ui.MB_img2},
        {"MB_step2", ui.MB_step2},
        {"MB_img3", ui.MB_img3},
        {"MB_step3", ui.MB_step3},
        {"MB_img4", ui.MB_img4},
        {"MB_step4", ui.MB_step4},
        {"LBL_MB_transf", ui.LBL_MB_transf},
        {"MB_PBar_percento", ui.MB_PBar_percento},
        {"MB_LB_percento", ui.MB_LB_percento},
        {"MB_chkboxCOPY", ui.MB_chkboxCOPY},
        {"MB_step4B", ui.MB_step4B},
        {"MB_chkbox5", ui.MB_chkbox5},
        {"MB_step5", ui.MB_step5},
        {"MB_chkbox6", ui.MB_chkbox6},
        {"MB_step6", ui.MB_step6},
        {"InstallCorvantine", ui.InstallCorvantine},
        {"LB_MB_inserisciCV", ui.LB_MB_inserisciCV},
        {"RemoveCorvantine", ui.RemoveCorvantine},
        {"LB_MB_rimuoviCV", ui.LB_MB_rimuoviCV},
        {"Label7", ui.Label7},
        {"FormatUsbStick", ui.FormatUsbStick},
        {"MountUsbStick", ui.MountUsbStick},
        {"ST_connTitle", ui.ST_connTitle},
        {"ST_conn1", ui.ST_conn1},
        {"Label4", ui.Label4},
        {"IP", ui.IP},
        {"Label5", ui.Label5},
        {"Login", ui.Login},
        {"Label6", ui.Label6},
        {"Password", ui.Password},
        {"ST_conn3", ui.ST_conn3},
        {"LinguaComboBox", ui.LinguaComboBox},
        {"ST_Conn4", ui.ST_Conn4},
        {"SpeedButton2", ui.SpeedButton2},
        {"SpeedButton1", ui.SpeedButton1},
        {"SBrapidterm", ui.SBrapidterm},
        {"LABEL_TESTODI", ui.LABEL_TESTODI},
        {"LABEL_URL", ui.LABEL_URL},
        {"HelpButt_config", ui.HelpButt_config},
        {"ST_Aggiornam", ui.ST_Aggiornam},
        {"SB_checkupdate", ui.SB_checkupdate},
        {"ST_ConfSettings", ui.ST_ConfSettings},
        {"SB_ScegliSettings", ui.SB_ScegliSettings},
        {"LB_scegliCartella", ui.LB_scegliCartella},
        {"LB_cartellaSettings", ui.LB_cartellaSettings},
        {"CB_Tlist1", ui.CB_Tlist1},
        {"SB_inviaSettings", ui.SB_inviaSettings},
        {"Bevel17", ui.Bevel17},
        {"SB_riceviSettings", ui.SB_riceviSettings},
        {"CB_Tlist2", ui.CB_Tlist2},
        {"ST_productName", ui.ST_productName},
        {"ST_version", ui.ST_version},
        {"DescLabel", ui.DescLabel},
        {"ST_contacts", ui.ST_contacts},
        {"Image1", ui.Image1},
        {"Label1", ui.Label1},
        {"AboutLinksPanel", ui.AboutLinksPanel},
        {"IMAGE_smarro", ui.IMAGE_smarro},
        {"StaticText7", ui.StaticText7},
        {"StaticText1", ui.StaticText1},
        {"ST_poweredBy", ui.ST_poweredBy},
        {"Image2", ui.Image2},
    };
    for (const auto &c : controls) {
        // Stops the test at a null member, because the next line dereferences it.
        ASSERT_NE(c.control, nullptr) << c.name;
        EXPECT_EQ(c.control->objectName(), QLatin1String(c.name));
        // Exactly one hit, and that hit being the member, together prove that a lookup by name
        // reaches the same control as `ui` does. Other tests depend on it, since find() would
        // quietly return the first of two controls sharing a name.
        const auto same = window->findChildren<QWidget *>(QLatin1String(c.name));
        EXPECT_EQ(same.size(), 1) << c.name << " is not the only control of that name";
        EXPECT_TRUE(same.contains(c.control)) << c.name;
    }
    // Button groups and actions are not widgets and cannot stand in the table above, so their
    // names are checked one by one.
    EXPECT_EQ(ui.SectionGroup->objectName(), QStringLiteral("SectionGroup"));
    EXPECT_EQ(ui.SettingsGroup->objectName(), QStringLiteral("SettingsGroup"));
    EXPECT_EQ(ui.Popup_Recent->objectName(), QStringLiteral("Popup_Recent"));
    EXPECT_EQ(ui.Cancella1->objectName(), QStringLiteral("Cancella1"));
    EXPECT_EQ(ui.Aprilacartelladiorigine1->objectName(),
              QStringLiteral("Aprilacartelladiorigine1"));
}

// Is `w` on the page (or frame part) named `page`?
bool sitsOn(QWidget *w, QWidget *window, const char *page) {
    // "window" is a keyword here, not an object name, and asks for a direct child: a control
    // deeper down, on some page, does not count.
    if (qstrcmp(page, "window") == 0)
        return w->parentWidget() == window;
    // Climbs from the parent upwards, so a control does not count as sitting on itself. Looking at
    // the parent alone would fail for the row that puts TabSheet5 on TabSheet2: a tab widget keeps
    // its pages in an inner stack, so several steps lie between the two.
    for (QWidget *up = w->parentWidget(); up; up = up->parentWidget())
        if (up->objectName() == QLatin1String(page))
            return true;
    return false;
}

// Holds the place list in UiCaptions.cpp against the real window. A caption added to the
// application's table without a place there has an empty class name and fails the class comparison
// here, so both tables have to grow together.
TEST_F(MainWindowUiTest, EveryCaptionedControlExistsWithItsKindOnItsPage) {
    for (const CaptionRow &row : captionTable()) {
        const auto found = window->findChildren<QWidget *>(QString::fromLatin1(row.name));
        // An ASSERT, because found[0] is read next; it also rejects a second control of the same
        // name.
        ASSERT_EQ(found.size(), 1) << row.name;
        // className() names the object's actual class, so a control replaced by a subclass with
        // its own Q_OBJECT fails here even though a cast to the listed class would succeed.
        EXPECT_STREQ(found[0]->metaObject()->className(), row.cls) << row.name;
        EXPECT_TRUE(sitsOn(found[0], window.get(), row.page)) << row.name << " not on " << row.page;
    }
    // The two sheets are the pages of the Multiboot page's own page control.
    EXPECT_EQ(ui.PageControl2->indexOf(ui.TabSheet5), 0);
    EXPECT_EQ(ui.PageControl2->indexOf(ui.TabSheet6), 1);
    // indexOf() gives -1 for a widget that is not a page, so each line checks membership as well
    // as order. Code that switches pages by number depends on these positions.
    EXPECT_EQ(ui.PageControl1->indexOf(ui.TabSheet1), 0);
    EXPECT_EQ(ui.PageControl1->indexOf(ui.TabSheet2), 1);
    EXPECT_EQ(ui.PageControl1->indexOf(ui.TabSheet3), 2);
    EXPECT_EQ(ui.PageControl1->indexOf(ui.TabSheet4), 3);
}

// Controls whose mouse moves drive the status line: they must report moves without a button.
TEST_F(MainWindowUiTest, StatusLineControlsTrackTheMouse) {
    struct Row {
        const char *name;
        const char *cls;
    };
    const Row rows[] = {
        {"SB_Flash", "QToolButton"},
        {"SB_Multiboot", "QToolButton"},
        {"SB_configure", "QToolButton"},
        {"AboutPanel", "QLabel"},
        {"DragDropPanel1", "bl::TDragDropPanel"},
        {"LB_recent", "QListWidget"},
        {"SB_flashBackup", "QToolButton"},
        {"SBrimuovi", "QToolButton"},
        {"SBrinomina", "QToolButton"},
        {"DragDropPanel2", "bl::TDragDropPanel"},
        {"LB_img", "QListWidget"},
        {"LB_inflash", "QListWidget"},
        {"SBboot", "QToolButton"},
        {"MB_RefreshSB", "QToolButton"},
        {"SB_imageSize", "QToolButton"},
        {"SBbackup", "QToolButton"},
        // moves here clear the status line
        {"TabSheet1", "QWidget"},
        {"TabSheet3", "QWidget"},
        {"ButtonPanel1", "QFrame"},
        {"LBL_butt1", "QLabel"},
        {"LBL_butt2", "QLabel"},
        {"LBL_butt3", "QLabel"},
        {"TabSheet2", "QWidget"},
        {"TabSheet5", "QWidget"},
        // the link look of the language file's address follows the mouse as well
        {"LABEL_URL", "QLabel"},
    };
    // Without tracking, Qt sends a widget move events only while a mouse button is held. The class
    // is compared too, so that a name given to another kind of control shows up.
    for (const Row &row : rows) {
        QWidget *w = find(row.name);
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_STREQ(w->metaObject()->className(), row.cls) << row.name;
        EXPECT_TRUE(w->hasMouseTracking()) << row.name;
        // In a scroll area such as QListWidget the mouse events arrive at the viewport, not at the
        // list, so tracking on the list alone would report nothing over its items.
        if (auto *list = qobject_cast<QListWidget *>(w)) {
            EXPECT_TRUE(list->viewport()->hasMouseTracking()) << row.name << " viewport";
        }
    }
    // Checked apart because find() looks only at children and cannot return the window itself.
    EXPECT_TRUE(window->hasMouseTracking());
}

// ---- first states ------------------------------------------------------------------------------

TEST_F(MainWindowUiTest, WindowHasItsFixedSizeAndFont) {
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(692, 443));
    EXPECT_EQ(window->maximumSize(), QSize(692, 443));
    // pixelSize() is -1 for a font set in points, so this also proves that the size is given in
    // pixels. The fixed control sizes count on that, because point sizes grow with the screen's
    // resolution.
    EXPECT_EQ(window->font().pixelSize(), 11);
    // families() lists what was asked for, not what the system found, so this passes on a machine
    // without Arial.
    EXPECT_TRUE(window->font().families().contains(QStringLiteral("Arial")));
    // A page's geometry counts from PageControl1, as contentsRect() does, so the two can be
    // compared directly. The three pages that are not current must have the full size as well,
    // although a stack lays out only the page it shows.
    for (QWidget *page : {ui.TabSheet1, ui.TabSheet2, ui.TabSheet3, ui.TabSheet4})
        EXPECT_EQ(page->geometry(), ui.PageControl1->contentsRect())
            << page->objectName().toStdString();
    EXPECT_EQ(ui.PageControl1->contentsRect().size(),
              QSize(MainWindowUi::PageWidth, MainWindowUi::PageHeight));
}

// Reads the first state before touching any button; the clicks further down change it, so new
// checks of the start state belong above them.
TEST_F(MainWindowUiTest, AboutPageIsShownWithTheAboutButtonDown) {
    EXPECT_EQ(ui.PageControl1->currentWidget(), ui.TabSheet4);
    EXPECT_TRUE(ui.SB_TAB4->isChecked());
    const auto buttons = ui.SectionGroup->buttons();
    EXPECT_TRUE(ui.SectionGroup->exclusive());
    // Four buttons in the group, and each of the four named below contained in it, leave no room
    // for a stranger.
    EXPECT_EQ(buttons.size(), 4);
    for (QToolButton *b : {ui.SB_Flash, ui.SB_Multiboot, ui.SB_configure, ui.SB_TAB4}) {
        EXPECT_TRUE(buttons.contains(b)) << b->objectName().toStdString();
        EXPECT_TRUE(b->isCheckable()) << b->objectName().toStdString();
    }
    for (QToolButton *b : {ui.SB_Flash, ui.SB_Multiboot, ui.SB_configure})
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    // A section button pushed down releases the about button, and the other way round.
    ui.SB_Multiboot->click();
    EXPECT_TRUE(ui.SB_Multiboot->isChecked());
    EXPECT_FALSE(ui.SB_TAB4->isChecked());
    // Uses setChecked() where the step before used click(), so the group is shown to release the
    // other button for a change made by code as well as for a click.
    ui.SB_TAB4->setChecked(true);
    EXPECT_FALSE(ui.SB_Multiboot->isChecked());
    // The about button covers SB_TAB4: a click at its place reaches the about button.
    EXPECT_EQ(ui.AboutPanel->geometry(), ui.SB_TAB4->geometry());
    // childAt() returns the topmost visible child at a point. With equal rectangles the result
    // depends on stacking alone, so raising SB_TAB4 above the panel would fail here.
    EXPECT_EQ(window->childAt(ui.AboutPanel->geometry().center()), ui.AboutPanel);
    EXPECT_EQ(ui.AboutPanel->text(), QStringLiteral("Saltmarrow software"));
    EXPECT_TRUE(ui.AboutPanel->font().bold());
    EXPECT_EQ(ui.AboutPanel->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(ui.AboutPanel->palette().color(QPalette::Window),
              QColor::fromRgb(MainWindowUi::ActiveCaptionRgb));
}

TEST_F(MainWindowUiTest, ControlsStartInTheirFirstState) {
    struct Row {
        const char *name;
        // Tells whether the control itself is left unhidden, not whether it can be seen at the
        // start, when the about page is in front.
        bool shown;
        bool enabled;
        int checked; // -1: not a check box or a checkable button
    };
    const Row rows[] = {
        {"LB_recent", true, false, -1},    {"CopiaSettingsCheckBox", true, true, 1},
        {"TimerLbox", true, true, 1},      {"StandByCheckBox", true, true, 0},
        {"SB_SETTINGS1", true, true, 1},   {"SB_SETTINGS2", true, true, 0},
        {"settingpanel", false, true, -1}, {"LBL_step_7B", false, true, -1},
        {"SBrimuovi", true, false, -1},    {"SBrinomina", true, false, -1},
        {"SBboot", true, false, -1},       {"SB_imageSize", true, false, -1},
        {"SBbackup", true, false, -1},     {"TelnetHereSB", true, false, -1},
        {"SpeedButton4", true, false, -1}, {"IM_usbpen", true, true, -1},
        {"IM_hdd", false, true, -1},       {"Image3", false, true, -1},
        {"Image4", false, true, -1},       {"Refresh", false, true, -1},
        {"MB_chkboxCOPY", true, true, 1},  {"MB_chkbox5", true, true, 1},
        {"MB_chkbox6", true, true, 0},     {"CB_Tlist1", true, true, 1},
        {"CB_Tlist2", true, true, 1},      {"SB_inviaSettings", true, false, -1},
    };
    for (const Row &row : rows) {
        QWidget *w = find(row.name);
        ASSERT_NE(w, nullptr) << row.name;
        // isVisible() would be false for a control on a page that is not current. StandByCheckBox
        // on TabSheet1 is an example: it cannot be seen while TabSheet4 is shown, yet its row says
        // shown. isHidden() is true only for a control hidden in its own right.
        EXPECT_EQ(!w->isHidden(), row.shown) << row.name;
        EXPECT_EQ(w->isEnabled(), row.enabled) << row.name;
        if (row.checked >= 0) {
            // QAbstractButton is the common base of the check boxes and tool buttons in the table.
            // A row with 0 or 1 for any other kind of control fails at the cast.
            auto *b = qobject_cast<QAbstractButton *>(w);
            ASSERT_NE(b, nullptr) << row.name;
            EXPECT_TRUE(b->isCheckable()) << row.name;
            EXPECT_EQ(b->isChecked(), row.checked == 1) << row.name;
        }
    }
    EXPECT_TRUE(ui.SettingsGroup->exclusive());
    EXPECT_EQ(ui.SettingsGroup->buttons().size(), 2);
    // Comes after the loop because it changes a state the table lists: SB_SETTINGS1 starts at 1
    // and SB_SETTINGS2 at 0.
    ui.SB_SETTINGS2->click();
    EXPECT_FALSE(ui.SB_SETTINGS1->isChecked());

    EXPECT_TRUE(ui.DragDropPanel1->Active());
    EXPECT_TRUE(ui.DragDropPanel2->Active());
    EXPECT_EQ(ui.PageControl2->currentWidget(), ui.TabSheet5);
    EXPECT_EQ(ui.Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.IP->echoMode(), QLineEdit::Normal);
    // The range 0 to 100 lets code set a percentage as the value without scaling it.
    for (QProgressBar *bar : {ui.PBar_percento, ui.MB_PBar_percento}) {
        EXPECT_EQ(bar->orientation(), Qt::Vertical);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), 0);
    }
    EXPECT_TRUE(ui.LB_recent->dragEnabled());
    // The medium button lies over the two medium icons and so gets the clicks there.
    EXPECT_EQ(ui.MB_RefreshSB->geometry(), ui.IM_usbpen->geometry());
    EXPECT_EQ(ui.IM_hdd->geometry(), ui.IM_usbpen->geometry());
    // The button must be stacked above the icons, since all three share one rectangle. TabSheet2
    // is asked directly because the geometry counts from that page.
    EXPECT_EQ(ui.TabSheet2->childAt(ui.IM_usbpen->geometry().center()), ui.MB_RefreshSB);
    // An icon on the button would be painted over the medium picture beneath it.
    EXPECT_TRUE(ui.MB_RefreshSB->icon().isNull());
    EXPECT_FALSE(ui.Refresh->pixmap().isNull());
}

// Captions come from the language file and some labels show the box's names and lines: a text
// that looks like markup is shown as it stands.
TEST_F(MainWindowUiTest, EveryLabelShowsPlainText) {
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    // Keeps the loop from passing without checking much, should the search find few labels or
    // none.
    ASSERT_GT(labels.size(), 50);
    // QLabel's default format guesses: a text such as <b>box</b> would lose its tags and turn
    // bold. Plain text has to be set on each new label for this to hold.
    for (const QLabel *label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

// Pins what setupUi() sets by itself, so no language file is loaded here. A change of the window's
// design has to be repeated in these numbers and texts.
TEST_F(MainWindowUiTest, FixedCaptionsFontsAndPlaces) {
    EXPECT_EQ(ui.Label4->text(), QStringLiteral("Dreambox IP:"));
    EXPECT_EQ(ui.Label5->text(), QStringLiteral("Login:"));
    EXPECT_EQ(ui.Label6->text(), QStringLiteral("Password:"));
    EXPECT_EQ(ui.SBrapidterm->text(), QStringLiteral("Rapidterm"));
    EXPECT_EQ(ui.SpeedButton4->text(), QStringLiteral("FTP Here!"));
    EXPECT_EQ(ui.ST_productName->text(), QStringLiteral("Brimmerlode"));
    EXPECT_EQ(ui.ST_poweredBy->text(), QStringLiteral("powered by"));
    EXPECT_EQ(ui.ST_contacts->text(),
              QStringLiteral("For contacts, ideas and suggestions, or bug reports:"));
    EXPECT_EQ(ui.StaticText7->text(), QStringLiteral("Saltmarrow Software"));
    EXPECT_EQ(ui.StaticText1->text(), QStringLiteral("Go to Saltmarrow home page"));
    EXPECT_EQ(ui.Label1->toolTip(), QStringLiteral("write to Saltmarrow"));
    // Looks only for the @ sign, so the address can change without touching the test.
    EXPECT_TRUE(ui.Label1->text().contains(QLatin1Char('@'))) << "the contact address";
    for (QWidget *w : {ui.IMAGE_smarro, ui.StaticText7, ui.StaticText1})
        EXPECT_EQ(w->toolTip(), QStringLiteral("Saltmarrow homepage"));
    EXPECT_EQ(ui.Image2->toolTip(), QStringLiteral("Quorvel homepage"));
    for (QToolButton *b : {ui.HelpButt_flash, ui.HelpButt_multiboot, ui.HelpButt_config}) {
        // The exact size and the limits below work together: the left edge must lie within 40
        // pixels of the page's right end, and the button takes 21 of them.
        EXPECT_EQ(b->size(), QSize(21, 25));
        EXPECT_EQ(b->toolTip(), QStringLiteral("HELP!"));
        EXPECT_EQ(b->cursor().shape(), Qt::WhatsThisCursor);
        EXPECT_FALSE(b->icon().isNull());
        // top right of its page
        EXPECT_GT(b->geometry().left(), MainWindowUi::PageWidth - 40);
        EXPECT_LT(b->geometry().top(), 10);
    }
    // This button's coordinates therefore count from Panel3 and not from TabSheet2, which matters
    // for the position limits in the loop above.
    EXPECT_EQ(ui.HelpButt_multiboot->parentWidget(), ui.Panel3);
    for (QWidget *w : {ui.Label1, ui.Image1, ui.IMAGE_smarro, ui.Image2, ui.LABEL_URL})
        EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor) << w->objectName().toStdString();

    // Places and sizes the window layout fixes.
    struct Place {
        const char *name;
        // Left, top, width and height, counted from the control's parent. SB_inviaSettings at top
        // 235 with height 24 covers rows 235 to 258, Bevel17 covers 284 to 288, and
        // SB_riceviSettings starts at 309.
        QRect rect;
    };
    const Place places[] = {
        {"DragDropPanel1", {8, 38, 263, 45}},       {"DragDropPanel2", {22, 40, 215, 47}},
        {"LABEL_URL", {10, 351, 217, 17}},          {"ST_ConfSettings", {258, 140, 300, 18}},
        {"SB_inviaSettings", {262, 235, 221, 24}},  {"Bevel17", {262, 284, 275, 5}},
        {"SB_riceviSettings", {262, 309, 221, 24}},
    };
    for (const Place &p : places)
        EXPECT_EQ(find(p.name)->geometry(), p.rect) << p.name;
    // Only the corners of the two check boxes are fixed here; their widths are left to the test
    // that fits the English captions.
    EXPECT_EQ(ui.CB_Tlist1->pos(), QPoint(262, 214));
    EXPECT_EQ(ui.CB_Tlist2->pos(), QPoint(262, 336));
    EXPECT_EQ(ui.ST_ConfSettings->pos(), QPoint(258, 140));
    EXPECT_EQ(ui.SB_ScegliSettings->size(), QSize(37, 37));
    for (QLabel *l : {ui.IM_step0, ui.IM_step7, ui.MB_img0, ui.MB_img0b, ui.MB_img4})
        EXPECT_EQ(l->size(), QSize(16, 16)) << l->objectName().toStdString();
    EXPECT_EQ(ui.IM_usbpen->size(), QSize(40, 44));
    EXPECT_EQ(ui.Image3->size(), QSize(13, 13));
    EXPECT_EQ(ui.Image4->size(), QSize(13, 13));
    // The picture is as large as its label, so the label neither crops it nor leaves a border.
    EXPECT_EQ(ui.Image3->pixmap().size(), QSize(13, 13));
    EXPECT_EQ(ui.Image4->pixmap().size(), QSize(13, 13));

    EXPECT_EQ(ui.DragDropPanel1->font().pixelSize(), 12);
    EXPECT_EQ(ui.LABEL_URL->font().pixelSize(), 11);
    EXPECT_TRUE(ui.LABEL_URL->wordWrap());
    EXPECT_TRUE(ui.ST_ConfSettings->font().bold());
    EXPECT_EQ(ui.ST_ConfSettings->font().pixelSize(), 13);
    EXPECT_TRUE(ui.SB_flashBackup->font().bold());
    EXPECT_TRUE(ui.ST_flashTitle->font().bold());
    EXPECT_TRUE(ui.ST_cvautodetect->font().bold());
    for (QListWidget *list : {ui.LB_inflash, ui.LB_img}) {
        EXPECT_TRUE(list->font().bold());
        EXPECT_EQ(list->font().pixelSize(), 13);
    }
    EXPECT_TRUE(ui.LBL_step_0B->font().bold());
    EXPECT_EQ(ui.LBL_step_0B->font().pixelSize(), 12);
    EXPECT_EQ(ui.LBL_step_0B->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(ui.LB_flash->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(ui.ST_mbinstall->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(ui.Label1->font().underline());
    EXPECT_EQ(ui.Label1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // the step list: icons left of their labels, one row each
    const QLabel *icons[8] = {ui.IM_step0, ui.IM_step1, ui.IM_step2, ui.IM_step3,
                              ui.IM_step4, ui.IM_step5, ui.IM_step6, ui.IM_step7};
    // Runs parallel to the icons array: index i must mean the same step in both.
    const QLabel *labels[8] = {ui.LBL_step_0, ui.LBL_step_1, ui.LBL_step_2, ui.LBL_step_3,
                               ui.LBL_step_4, ui.LBL_step_5, ui.LBL_step_6, ui.LBL_step_7};
    // the side labels stand in the row of their step, right of it
    struct Side {
        const QLabel *step, *side;
    };
    for (const Side &p :
         {Side{ui.LBL_step_0, ui.LBL_step_0B}, Side{ui.LBL_step_2, ui.LBL_step_2B},
          Side{ui.LBL_step_7, ui.LBL_step_7B}, Side{ui.MB_step1, ui.LBL_MB_transf}}) {
        // Compares the middles rather than the tops, so the two labels may differ in height: one
        // at top 100 and 16 high and one at top 99 and 18 high both have their middle at 107. It
        // holds only while both share a parent, as geometry counts from there.
        EXPECT_EQ(p.step->geometry().center().y(), p.side->geometry().center().y())
            << p.side->objectName().toStdString();
        // right() is the last pixel inside the rectangle. A step label at 20 with width 100 ends
        // at 119, so its side label may start at 120.
        EXPECT_GT(p.side->geometry().left(), p.step->geometry().right())
            << p.side->objectName().toStdString();
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_LT(icons[i]->geometry().right(), labels[i]->geometry().left()) << i;
        EXPECT_EQ(icons[i]->geometry().top(), labels[i]->geometry().top()) << i;
        // The first label has no row above it. For the others the top must lie below the bottom of
        // the label before, so rows may touch but not share a pixel.
        if (i > 0) {
            EXPECT_GT(labels[i]->geometry().top(), labels[i - 1]->geometry().bottom()) << i;
        }
    }
}

// The step lists' labels size themselves to their text while a run goes on; they keep their row.
TEST_F(MainWindowUiTest, StepLabelsSizedToTheirTextStayInTheirRow) {
    // Takes labels from both step lists, including LBL_step_7B, which starts hidden; adjustSize()
    // works on a hidden label too.
    for (QLabel *l : {ui.LBL_step_0, ui.LBL_step_2, ui.LBL_step_7, ui.LBL_step_2B, ui.LBL_step_7B,
                      ui.MB_step0, ui.MB_step0b, ui.MB_step1, ui.MB_step4, ui.LBL_MB_transf}) {
        const QRect before = l->geometry();
        l->setText(QStringLiteral("Write the image into the flash"));
        // Resizes the label to its size hint, within its minimum and maximum size. The checks that
        // follow ask that only the width gives way: a height that followed the hint would move the
        // text off the line of its icon, and a maximum width that is too small would cut it.
        l->adjustSize();
        EXPECT_EQ(l->y(), before.y()) << l->objectName().toStdString();
        EXPECT_EQ(l->height(), before.height()) << l->objectName().toStdString();
        EXPECT_EQ(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
    }
}

// Fraction of a picture's opaque pixels whose colour is near the given hue.
double hueShare(const QPixmap &pixmap, int hue) {
    const QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, near = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Leaves out pixels that are more than half transparent, such as soft edges and
            // background, so that the share refers to the visible drawing.
            if (c.alpha() < 128)
                continue;
            ++opaque;
            const int h = c.hsvHue();
            // Hue is an angle, so the shorter way round counts: 350 against 0 gives min(350, 10) =
            // 10, which is still red. Grey, black and white have hue -1 and get 360, far beyond
            // the limit.
            const int d = h < 0 ? 360 : std::min(std::abs(h - hue), 360 - std::abs(h - hue));
            // Accepts 25 degrees to either side: 25 to 75 for the yellow target 50, and 103 to 153
            // for the green target 128. The saturation limit drops pale tints whose hue the eye
            // hardly sees.
            if (d <= 25 && c.hsvSaturation() > 120)
                ++near;
        }
    // A picture without opaque pixels gives 0 instead of a division by zero, and so fails the
    // "more than half" checks.
    return opaque ? double(near) / opaque : 0.0;
}

TEST_F(MainWindowUiTest, StepIconsAreRunningDoneFailedInThatOrder) {
    // Comes first because hueShare() would give 0 for a null picture, which passes the "less than
    // a tenth" checks further down.
    for (const QPixmap &p : ui.ImageList1) {
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.size(), QSize(16, 16));
    }
    // The icons are picked by index, so the order is part of their meaning. Colour stands in for
    // shape: if the first two were swapped, green pixels near 128 would fall outside the 25 to 75
    // range asked of entry 0.
    EXPECT_GT(hueShare(ui.ImageList1[0], 50), 0.5);  // yellow arrow
    EXPECT_GT(hueShare(ui.ImageList1[1], 128), 0.5); // green check
    EXPECT_GT(hueShare(ui.ImageList1[2], 0), 0.5);   // red sign
    // The second set of limits makes sure that a picture is not a mix: neither running nor done
    // may contain much red, nor failed much green.
    EXPECT_LT(hueShare(ui.ImageList1[0], 0), 0.1);
    EXPECT_LT(hueShare(ui.ImageList1[1], 0), 0.1);
    EXPECT_LT(hueShare(ui.ImageList1[2], 128), 0.1);
    for (QToolButton *b : {ui.SB_Flash, ui.SB_Multiboot, ui.SB_configure, ui.SB_FlashOpenImage,
                           ui.SB_MBopenImage, ui.SB_SETTINGSDIR, ui.SB_ScegliSettings})
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    for (QLabel *l : {ui.IM_usbpen, ui.IM_hdd, ui.IMAGE_smarro, ui.Image1, ui.Image2})
        EXPECT_FALSE(l->pixmap().isNull()) << l->objectName().toStdString();
}

TEST_F(MainWindowUiTest, RecentListPopupHasItsTwoItems) {
    const auto actions = ui.Popup_Recent->actions();
    // Must hold before the two entries are read by index. A separator is an action as well and
    // would raise the count.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0], ui.Cancella1);
    EXPECT_EQ(actions[1], ui.Aprilacartelladiorigine1);
    EXPECT_EQ(ui.Cancella1->text(), QStringLiteral("Rimuovi dalla lista"));
    EXPECT_EQ(ui.Aprilacartelladiorigine1->text(), QStringLiteral("Apri la cartella di origine"));
}

// ---- layout ------------------------------------------------------------------------------------

// Why `w`'s text does not fit its place; empty when it fits.
std::string cutText(QWidget *w) {
    // Builds the failure text from the control's name, its text, the size needed and the size
    // present, in the form: Label4 "Login:" needs 60x14, has 50x14.
    auto describe = [&](const QString &text, QSize need) {
        return (w->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\" needs ") +
                QString::number(need.width()) + QLatin1Char('x') + QString::number(need.height()) +
                QStringLiteral(", has ") + QString::number(w->width()) + QLatin1Char('x') +
                QString::number(w->height()))
            .toStdString();
    };
    if (auto *l = qobject_cast<QLabel *>(w)) {
        if (l->text().isEmpty())
            return {};
        // The area inside frame and margins, which is where a wrapped text has to go.
        const QRect room = l->contentsRect();
        if (l->wordWrap()) {
            // Wraps the text at the real width in a rectangle of practically unlimited height,
            // then compares what came out. Too many lines show up as height; a single word that
            // cannot be broken shows up as width. LABEL_URL, 17 pixels high with an 11 pixel font,
            // has room for one line but not for two.
            const QRect need =
                l->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                              int(l->alignment()) | Qt::TextWordWrap, l->text());
            if (need.width() > room.width() || need.height() > room.height())
                return describe(l->text(), need.size());
            return {};
        }
        // The size hint already includes frame and margins, so it is compared with the whole label
        // and not with contentsRect().
        const QSize need = l->sizeHint();
        if (need.width() > l->width() || need.height() > l->height())
            return describe(l->text(), need);
        return {};
    }
    if (auto *p = qobject_cast<TDragDropPanel *>(w)) {
        // Keeps 4 pixels free at the left and right and 2 at the top and bottom: a contents area
        // of 263x45 leaves 255x41 for the caption.
        const QRect room = p->contentsRect().adjusted(4, 2, -4, -2);
        const QRect need = p->fontMetrics().boundingRect(
            QRect(0, 0, room.width(), 100000), Qt::AlignCenter | Qt::TextWordWrap, p->caption());
        if (need.width() > room.width() || need.height() > room.height())
            return describe(p->caption(), need.size());
        return {};
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // A button without text shows at most an icon and has nothing to cut. A check box is
        // measured even then, because its box needs room as well.
        if (b->text().isEmpty() && !qobject_cast<QCheckBox *>(b))
            return {};
        const QSize need = b->sizeHint();
        if (need.width() > b->width() || need.height() > b->height())
            return describe(b->text(), need);
    }
    // Reached by buttons that fit and by kinds without a caption to measure, such as line edits,
    // lists and plain pages; these count as fitting.
    return {};
}

// Containers whose children are the window's own controls.
std::vector<QWidget *> containers(const MainWindowUi &ui, QWidget *window) {
    // Only direct children are compared later, so a new panel with controls of its own has to be
    // added here to be checked. The two page controls are left out on purpose: the pages of such a
    // control lie on top of each other, which the overlap check would report.
    return {window,       ui.ButtonPanel1, ui.TabSheet1,      ui.TabSheet2,
            ui.TabSheet3, ui.TabSheet4,    ui.TabSheet5,      ui.TabSheet6,
            ui.Panel3,    ui.settingpanel, ui.AboutLinksPanel};
}

std::vector<QWidget *> controlsOf(QWidget *container) {
    // Hidden pictures that are never shown: they only hold a picture for others to draw.
    static const std::set<QString> neverShown = {"Image3", "Image4", "Refresh"};
    std::vector<QWidget *> out;
    for (QObject *o : container->children()) {
        // Null for children that are not widgets, such as layouts, button groups and actions.
        auto *w = qobject_cast<QWidget *>(o);
        // Drops popup menus, which are windows of their own although they have a parent, and
        // unnamed helper widgets. Other hidden controls stay in, so settingpanel needs a free
        // place even while it is not shown.
        if (w && !w->isWindow() && !w->objectName().isEmpty() && !neverShown.count(w->objectName()))
            out.push_back(w);
    }
    return out;
}

bool deliberateOverlap(const QString &a, const QString &b) {
    // The exemption does not carry over from one pair to the next: three controls at one place
    // need three entries, as with the two icons and their button.
    static const std::set<std::pair<QString, QString>> pairs = {
        {"SB_TAB4", "AboutPanel"},     // the about button covers SB_TAB4
        {"IM_usbpen", "IM_hdd"},       // the two medium icons take turns at one place
        {"IM_usbpen", "MB_RefreshSB"}, // the refresh button lies over them
        {"IM_hdd", "MB_RefreshSB"},
    };
    // Each pair is stored once, but the caller's order follows the order of the children, so both
    // directions are tried.
    return pairs.count({a, b}) || pairs.count({b, a});
}

void expectTidyLayout(const MainWindowUi &ui, QWidget *window) {
    for (QWidget *container : containers(ui, window)) {
        const auto controls = controlsOf(container);
        // An empty list would let the loops pass without a check. The ASSERT leaves this function,
        // so containers later in the list are then not examined.
        ASSERT_FALSE(controls.empty()) << container->objectName().toStdString();
        for (size_t i = 0; i < controls.size(); ++i) {
            QWidget *a = controls[i];
            // rect() starts at 0,0 in the container's own coordinates, and a child's geometry uses
            // the same ones, so no mapping is needed.
            EXPECT_TRUE(container->rect().contains(a->geometry()))
                << a->objectName().toStdString() << " sticks out of "
                << container->objectName().toStdString();
            // Starting at i + 1 visits each pair once and never compares a control with itself:
            // four controls give six pairs.
            for (size_t j = i + 1; j < controls.size(); ++j) {
                QWidget *b = controls[j];
                if (deliberateOverlap(a->objectName(), b->objectName()))
                    continue;
                // Controls that merely touch pass: one covering rows 235 to 258 does not intersect
                // one that begins at 259.
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " overlaps "
                    << b->objectName().toStdString();
            }
        }
    }
}

TEST_F(MainWindowUiTest, NoControlCoversAnotherOrSticksOutOfItsParent) {
    applyEnglish();
    // The captions go on before this step because they affect the height of the tab row and with
    // it the room left for the sheets.
    ui.PageControl1->setCurrentWidget(ui.TabSheet2); // a hidden page control lays out nothing
    for (QWidget *sheet : {ui.TabSheet5, ui.TabSheet6}) {
        // Only the current sheet is given its size, so each one is brought to the front, and its
        // events handled, before it is measured.
        ui.PageControl2->setCurrentWidget(sheet);
        QApplication::processEvents();
        // The Multiboot page's page control holds the sheet fully...
        const QRect inTabs(sheet->mapTo(ui.PageControl2, QPoint(0, 0)), sheet->size());
        // The sheet's own geometry counts from the inner stack of the tab widget. Mapping its
        // corner to PageControl2 puts both rectangles into the same coordinates.
        EXPECT_TRUE(ui.PageControl2->rect().contains(inTabs))
            << sheet->objectName().toStdString() << " at " << inTabs.x() << "," << inTabs.y() << " "
            << inTabs.width() << "x" << inTabs.height();
        // ...and the sheet its controls.
        const auto controls = controlsOf(sheet);
        for (QWidget *w : controls)
            EXPECT_TRUE(sheet->rect().contains(w->geometry()))
                << w->objectName().toStdString() << " sticks out of "
                << sheet->objectName().toStdString();
    }
    // TabSheet6 keeps the size it got in the loop when it goes to the back, so the full check can
    // measure both sheets although only one is in front.
    ui.PageControl2->setCurrentWidget(ui.TabSheet5);
    expectTidyLayout(ui, window.get());
}

TEST_F(MainWindowUiTest, EnglishCaptionsFitTheirControls) {
    applyEnglish();
    // every caption of the language table is there...
    for (const CaptionRow &row : captionTable()) {
        const int last = row.text == 196 ? 208 : row.text; // the thirteen description lines
        // One pass for an ordinary row and thirteen for the description. Presence is tested first
        // because cutText() reports an empty label as fitting, which would hide a missing text.
        for (int n = row.text; n <= last; ++n) {
            EXPECT_FALSE(texts.GetStr(n).isEmpty()) << "text " << n << " is empty";
        }
    }
    // ...and no text of any control is cut, the fixed captions included
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Hidden controls and those on other pages are measured too, since a size hint does not
        // depend on being shown.
        if (w->objectName().isEmpty())
            continue;
        const std::string cut = cutText(w);
        EXPECT_TRUE(cut.empty()) << cut;
    }
    // cutText() does not look at tab captions. The hint is the width needed by the tabs side by
    // side; with less room the tab bar would cut them or add scroll arrows.
    EXPECT_LE(ui.PageControl2->tabBar()->sizeHint().width(), ui.PageControl2->width())
        << "the sheet captions do not fit the tab row";
}

// Texts the window's logic writes later, made from language texts and sample values of their
// longest usual form.
TEST_F(MainWindowUiTest, TextsWrittenAtRunTimeFit) {
    applyEnglish();
    auto t = [&](int n) { return texts.GetStr(n); };
    // Sample values must stay as long as the longest ones expected in use; a shorter sample would
    // weaken the check without any failure to show it.
    const QString image = QStringLiteral("\"dm7000-image-1.07.4.img\"");
    const QString folder = QStringLiteral("/home/someon.../Box settings");
    struct Row {
        // The same label may stand in several rows. Each text is measured directly after it is
        // set, before the next row replaces it.
        QLabel *label;
        QString text;
    };
    const Row rows[] = {
        {ui.LBL_step_1, t(24)},
        {ui.LBL_step_1, t(25)},
        {ui.LBL_step_7, t(21)},
        {ui.LBL_step_7, t(22)},
        {ui.LBL_step_7, t(23)},
        {ui.LBL_step_0B, t(39) + QStringLiteral(" 192.168.100.200")},
        {ui.LBL_step_0B, t(32)},
        {ui.LBL_step_2B, QStringLiteral("(6.291.456 ") + t(117) + QStringLiteral(")")},
        {ui.LB_flash, t(38) + QLatin1Char(' ') + image},
        {ui.LB_flash, t(40) + QStringLiteral(" 12 ") + t(41) + QStringLiteral(" 34 ") + t(42)},
        {ui.Lab_percento, QStringLiteral("100 %")},
        {ui.LBL_settingspath, folder},
        {ui.ST_cvautodetect, t(70)},
        {ui.ST_cvautodetect, t(71) + QStringLiteral(" hard disk.")},
        {ui.ST_cvautodetect, t(71) + QStringLiteral(" usb stick.")},
        {ui.ST_immagini, t(73)},
        {ui.ST_immagini, t(74) + QStringLiteral(" 12 (XFree86)")},
        {ui.ST_MBfreeSpace, t(75) + QStringLiteral(" 1234567 Kb")},
        {ui.ST_mbinstall, t(38) + QLatin1Char(' ') + image},
        {ui.LBL_MB_transf, QStringLiteral("(123456 Kb)")},
        {ui.MB_LB_percento, QStringLiteral("100 %")},
        {ui.LB_cartellaSettings, folder},
        {ui.ST_version, QStringLiteral("v3.0")},
    };
    for (const Row &row : rows) {
        // Sets the text without adjustSize(), so the label keeps the size the window layout gave
        // it, and the check compares against that room.
        row.label->setText(row.text);
        const std::string cut = cutText(row.label);
        EXPECT_TRUE(cut.empty()) << cut;
    }
}

TEST_F(MainWindowUiTest, StatusLineHoldsEveryHint) {
    applyEnglish();
    std::vector<QString> hints;
    // These eighteen texts are shown as they stand. A new status line hint has to be added to the
    // list, as nothing here collects the numbers by itself.
    for (int n : {3, 7, 8, 9, 10, 26, 27, 251, 153, 154, 155, 157, 158, 159, 160, 161, 216, 217})
        hints.push_back(texts.GetStr(n));
    // Text 156 is completed with the kind of medium, so both endings are tried, which brings the
    // list to twenty hints.
    hints.push_back(texts.GetStr(156) + QStringLiteral(" hard disk."));
    hints.push_back(texts.GetStr(156) + QStringLiteral(" usb stick."));
    for (const QString &hint : hints) {
        // Needed beside the fit check, because an empty text counts as fitting and a hint missing
        // from the language file would go unnoticed.
        EXPECT_FALSE(hint.isEmpty());
        ui.HelpLabel->setText(hint);
        const std::string cut = cutText(ui.HelpLabel);
        EXPECT_TRUE(cut.empty()) << cut;
    }
}

} // namespace
} // namespace bl
