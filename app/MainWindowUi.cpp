#include "app/MainWindowUi.h"

#include "app/Endpoints.h"
#include "widgets/TDragDropPanel.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

// The pictures live in a static library: their resource must be registered by hand, from the
// global namespace.
static void initIconResources() {
    // Nothing else refers to the resource's code, so the linker may drop it from a static library,
    // and the ":/icons" paths would then give empty pictures. The macro declares a function, which
    // is why it cannot stand inside namespace bl.
    Q_INIT_RESOURCE(icons);
}

namespace bl {

namespace {

const QColor Black(0, 0, 0);
const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor White(255, 255, 255);

// The families are tried in order, and the style hint guides the choice when none is installed.
// The size is in pixels, not points, so that text keeps fitting the fixed rectangles when the
// screen's DPI differs.
QFont arial(int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// W needs a constructor that takes just the parent. The parent owns the new widget and deletes it,
// so the returned pointer must not be deleted separately. The position counts from the parent's
// corner, not from the window's.
template <class W> W *place(QWidget *parent, const char *name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *label(QWidget *parent, const char *name, int x, int y, int w, int h,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool wrap = false) {
    auto *l = place<QLabel>(parent, name, x, y, w, h);
    // Captions come from the language file, and some labels show the box's names: never markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align);
    l->setWordWrap(wrap);
    return l;
}

// Starts at the top by default, so that a short text in a box made for several lines stays next to
// the control above it.
QLabel *wrapped(QWidget *parent, const char *name, int x, int y, int w, int h,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    return label(parent, name, x, y, w, h, align, true);
}

// A label of a step list: it may size itself to its text (adjustSize) and still keeps the height
// of its row, so it stays level with its icon.
QLabel *rowLabel(QWidget *parent, const char *name, int x, int y, int w) {
    auto *l = label(parent, name, x, y, w, 16);
    l->setMinimumHeight(16);
    return l;
}

// A picture of fixed size: the step icons, the medium icons, the logos.
QLabel *image(QWidget *parent, const char *name, int x, int y, int w, int h,
              const QString &resource = {}) {
    auto *l = place<QLabel>(parent, name, x, y, w, h);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    if (!resource.isEmpty())
        l->setPixmap(QPixmap(resource));
    return l;
}

// Three roles are set because widgets draw their text with different ones: labels with WindowText,
// edit fields and lists with Text, buttons with ButtonText. The palette is a copy and takes effect
// only through setPalette.
void setColor(QWidget *w, const QColor &color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
}

// A speed button with a caption.
QToolButton *textButton(QWidget *parent, const char *name, int x, int y, int w, int h) {
    // Created without a caption; it comes from setCaptions or, for fixed texts, from the page's
    // own setup.
    auto *b = place<QToolButton>(parent, name, x, y, w, h);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// A speed button with a picture only.
QToolButton *glyphButton(QWidget *parent, const char *name, int x, int y, int w, int h,
                         const QString &resource, int iconSize) {
    // The icon is smaller than the button, and the rest is margin: a 48 px icon in a 64 by 58
    // button leaves 8 px at each side and 5 px above and below.
    auto *b = place<QToolButton>(parent, name, x, y, w, h);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(QIcon(resource));
    b->setIconSize(QSize(iconSize, iconSize));
    return b;
}

// 21 px wide, so at x 561 it ends at 582, the right edge that the pages' controls share.
QToolButton *helpButton(QWidget *parent, const char *name, int x, int y) {
    auto *b = glyphButton(parent, name, x, y, 21, 25, QStringLiteral(":/icons/help.png"), 16);
    b->setAutoRaise(true);
    b->setCursor(Qt::WhatsThisCursor);
    b->setToolTip(QStringLiteral("HELP!"));
    return b;
}

// The state is set while the box is new and has no listeners, so the starting value triggers no
// handler.
QCheckBox *checkBox(QWidget *parent, const char *name, int x, int y, int w, int h, bool checked) {
    auto *c = place<QCheckBox>(parent, name, x, y, w, h);
    c->setChecked(checked);
    return c;
}

// The value is a percentage. The bar's own text is off because a separate label below each bar is
// there for the figure.
QProgressBar *verticalBar(QWidget *parent, const char *name, int x, int y, int w, int h) {
    auto *bar = place<QProgressBar>(parent, name, x, y, w, h);
    bar->setOrientation(Qt::Vertical);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// The owner-drawn image lists of the Multiboot page: bold 13 px, button-face background.
QListWidget *imageList(QWidget *parent, const char *name, int x, int y, int w, int h) {
    auto *list = place<QListWidget>(parent, name, x, y, w, h);
    list->setFont(arial(13, true));
    QPalette p = list->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    list->setPalette(p);
    // Uniform sizes let the view measure one row and use its height for all of them, so rows of
    // different heights would be laid out wrongly.
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// Without tracking, Qt sends move events only while a mouse button is held. The setting is not
// passed on to children, so each control is switched on by itself, and a list needs it on its
// viewport, which is the widget that receives the mouse.
void track(QWidget *w) {
    w->setMouseTracking(true);
    if (auto *list = qobject_cast<QListWidget *>(w))
        list->viewport()->setMouseTracking(true);
}

} // namespace

// Needs a running QApplication, as pixmaps and widgets cannot be created before it. The resources
// come first because the steps below load their icons from them.
void MainWindowUi::setupUi(QWidget *window) {
    initIconResources();

    // The controls sit at absolute positions and no layout would move them, so the window cannot
    // be resized.
    window->setFixedSize(ClientWidth, ClientHeight);
    window->setFont(arial(11));
    track(window);

    for (int i = 0; i < 3; ++i) {
        // The order is fixed by index: 0 is running, 1 is done, 2 is failed. Code that picks a
        // picture from ImageList1 depends on it.
        static const char *const files[3] = {":/icons/step_running.png", ":/icons/step_done.png",
                                             ":/icons/step_failed.png"};
        ImageList1[i] = QPixmap(QString::fromLatin1(files[i]));
    }

    // The order matters. setupPageControl creates the sheets that later steps fill,
    // setupStatusLine groups the section buttons and selects TabSheet4, and setupMultibootPage
    // creates the two inner sheets for setupImageInstallTab and setupPluginTab. Moved ahead of
    // these, a step would use a pointer that is not set yet.
    setupSectionButtons(window);
    setupPageControl(window);
    setupStatusLine(window);
    setupFlashPage(window);
    setupMultibootPage();
    setupImageInstallTab();
    setupPluginTab();
    setupConfigurePage();
    setupAboutPage();
}

// The left column: section buttons with their captions.
void MainWindowUi::setupSectionButtons(QWidget *window) {
    ButtonPanel1 = place<QFrame>(window, "ButtonPanel1", 0, 0, 96, 418);
    ButtonPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    track(ButtonPanel1);
    auto sectionButton = [&](const char *name, int y, const char *picture) {
        // The panel is the parent, so x counts from its edge: 16 + 64 + 16 fills its width of 96
        // and centres the button. Checkable is needed for the exclusive group made in
        // setupStatusLine.
        auto *b = glyphButton(ButtonPanel1, name, 16, y, 64, 58, QString::fromLatin1(picture), 48);
        b->setCheckable(true);
        track(b);
        return b;
    };
    auto sectionCaption = [&](const char *name, int y) {
        // 88 px wide with 4 px free on each side, and high enough for two lines of the 11 px font,
        // as translated captions may wrap.
        auto *l = wrapped(ButtonPanel1, name, 4, y, 88, 30, Qt::AlignHCenter | Qt::AlignTop);
        track(l);
        return l;
    };
    // Each caption starts 3 px below its button: 14 + 58 = 72, caption at 75. Moving a button
    // means moving its caption too.
    SB_Flash = sectionButton("SB_Flash", 14, ":/icons/flash.png");
    LBL_butt1 = sectionCaption("LBL_butt1", 75);
    SB_Multiboot = sectionButton("SB_Multiboot", 120, ":/icons/multiboot.png");
    LBL_butt2 = sectionCaption("LBL_butt2", 181);
    SB_configure = sectionButton("SB_configure", 226, ":/icons/configure.png");
    LBL_butt3 = sectionCaption("LBL_butt3", 287);
}

// The page control, its tabs hidden.
void MainWindowUi::setupPageControl(QWidget *window) {
    // A stacked widget has no tab bar, so the visible page changes only through code.
    PageControl1 = place<QStackedWidget>(window, "PageControl1", 98, 0, 594, 418);
    PageControl1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PageControl1->setLineWidth(2);
    // The page is created without a parent; addWidget takes it over. The order of the calls gives
    // the page index, which has to agree with the ids in SectionGroup: TabSheet1 is 0 and
    // TabSheet4 is 3.
    auto page = [&](const char *name) {
        auto *p = new QWidget;
        p->setObjectName(QString::fromLatin1(name));
        PageControl1->addWidget(p);
        p->setGeometry(2, 2, PageWidth, PageHeight);
        return p;
    };
    TabSheet1 = page("TabSheet1");
    TabSheet2 = page("TabSheet2");
    TabSheet3 = page("TabSheet3");
    TabSheet4 = page("TabSheet4");
    track(TabSheet1);
    track(TabSheet2);
    track(TabSheet3);
}

// The status line and the about button, and the group that switches the pages.
void MainWindowUi::setupStatusLine(QWidget *window) {
    HelpLabel = label(window, "HelpLabel", 6, 423, 536, 16);
    // Lies in the same rectangle as AboutPanel and is covered by it. It gives the about page a
    // button in the exclusive group, so checking it releases the other three.
    SB_TAB4 = textButton(window, "SB_TAB4", 548, 421, 140, 20);
    SB_TAB4->setCheckable(true);
    AboutPanel = label(window, "AboutPanel", 548, 421, 140, 20, Qt::AlignCenter);
    AboutPanel->setText(QStringLiteral("Saltmarrow software"));
    AboutPanel->setFont(arial(11, true));
    AboutPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // A label normally lets its parent show through; without this the Window colour set below
    // would not be painted.
    AboutPanel->setAutoFillBackground(true);
    {
        QPalette p = AboutPanel->palette();
        p.setColor(QPalette::Window, QColor::fromRgb(ActiveCaptionRgb));
        p.setColor(QPalette::WindowText, White);
        AboutPanel->setPalette(p);
    }
    AboutPanel->setCursor(Qt::PointingHandCursor);
    AboutPanel->raise(); // it covers SB_TAB4
    track(AboutPanel);

    // The ids 0 to 3 equal the page indexes in PageControl1, so a button's id can serve directly
    // as the index of its page.
    SectionGroup = new QButtonGroup(window);
    SectionGroup->setObjectName(QStringLiteral("SectionGroup"));
    SectionGroup->setExclusive(true);
    SectionGroup->addButton(SB_Flash, 0);
    SectionGroup->addButton(SB_Multiboot, 1);
    SectionGroup->addButton(SB_configure, 2);
    SectionGroup->addButton(SB_TAB4, 3);
    // Button and page are set separately, because checking the button does not switch the page
    // here. The window starts on the about page.
    SB_TAB4->setChecked(true);
    PageControl1->setCurrentWidget(TabSheet4);
}

// The Flash page.
void MainWindowUi::setupFlashPage(QWidget *window) {
    // The upper part has two columns, the image on the left (x 8 to 313) and the settings on the
    // right (x 330 to 582). The step list starts below both at y 226.
    QWidget *pg = TabSheet1;
    ST_flashTitle = label(pg, "ST_flashTitle", 8, 12, 300, 16);
    ST_flashTitle->setFont(arial(11, true));
    HelpButt_flash = helpButton(pg, "HelpButt_flash", 561, 6);

    DragDropPanel1 = place<TDragDropPanel>(pg, "DragDropPanel1", 8, 38, 263, 45);
    DragDropPanel1->setFont(arial(12));
    DragDropPanel1->setActive(true);
    track(DragDropPanel1);
    SB_FlashOpenImage = glyphButton(pg, "SB_FlashOpenImage", 276, 42, 37, 37,
                                    QStringLiteral(":/icons/folder.png"), 24);
    SB_flashBackup = textButton(pg, "SB_flashBackup", 8, 90, 305, 24);
    SB_flashBackup->setFont(arial(11, true));
    track(SB_flashBackup);

    LBL_recent = label(pg, "LBL_recent", 8, 122, 305, 15);
    LB_recent = place<QListWidget>(pg, "LB_recent", 8, 138, 305, 74);
    // Stays disabled while it is empty; IniFile::load() enables it once a stored path has been
    // taken into the list.
    LB_recent->setEnabled(false);
    LB_recent->setDragEnabled(true);
    // Entries can be dragged out of the list, but it accepts no drops, not even of its own rows.
    LB_recent->setDragDropMode(QAbstractItemView::DragOnly);
    LB_recent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LB_recent->setUniformItemSizes(true);
    track(LB_recent);
    Popup_Recent = new QMenu(window);
    Popup_Recent->setObjectName(QStringLiteral("Popup_Recent"));
    // Both menu texts are fixed here: setCaptions looks for widgets by name, and a QAction is not
    // a widget.
    Cancella1 = Popup_Recent->addAction(QStringLiteral("Rimuovi dalla lista"));
    Cancella1->setObjectName(QStringLiteral("Cancella1"));
    Aprilacartelladiorigine1 =
        Popup_Recent->addAction(QStringLiteral("Apri la cartella di origine"));
    Aprilacartelladiorigine1->setObjectName(QStringLiteral("Aprilacartelladiorigine1"));

    // settings kept across a flash
    CopiaSettingsCheckBox = checkBox(pg, "CopiaSettingsCheckBox", 330, 37, 18, 20, true);
    // The check box is only 18 px wide and has no text of its own. This label is its caption,
    // since a label can wrap over two lines and a check box cannot.
    ST_conn2 = wrapped(pg, "ST_conn2", 350, 39, 232, 28);
    TimerLbox = checkBox(pg, "TimerLbox", 350, 70, 232, 20, true);
    SB_SETTINGS1 = textButton(pg, "SB_SETTINGS1", 350, 94, 232, 22);
    SB_SETTINGS2 = textButton(pg, "SB_SETTINGS2", 350, 118, 232, 22);
    SB_SETTINGS1->setCheckable(true);
    SB_SETTINGS2->setCheckable(true);
    SettingsGroup = new QButtonGroup(window);
    SettingsGroup->setObjectName(QStringLiteral("SettingsGroup"));
    SettingsGroup->setExclusive(true);
    // The ids match the mode numbers in the settings file, where IniFile::save() writes 2 when
    // SB_SETTINGS2 is checked and 1 otherwise.
    SettingsGroup->addButton(SB_SETTINGS1, 1);
    SettingsGroup->addButton(SB_SETTINGS2, 2);
    SB_SETTINGS1->setChecked(true);
    settingpanel = place<QFrame>(pg, "settingpanel", 350, 144, 232, 42);
    settingpanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LBL_settingspath =
        wrapped(settingpanel, "LBL_settingspath", 5, 4, 184, 34, Qt::AlignLeft | Qt::AlignVCenter);
    SB_SETTINGSDIR = glyphButton(settingpanel, "SB_SETTINGSDIR", 194, 4, 34, 34,
                                 QStringLiteral(":/icons/folder.png"), 24);
    // The panel shows the user's own settings folder, so it is hidden while SB_SETTINGS1 is the
    // choice; IniFile::setOwnFolderMode() makes it visible.
    settingpanel->hide();
    StandByCheckBox = checkBox(pg, "StandByCheckBox", 330, 192, 252, 20, false);

    // the flash step list
    QLabel **labels[8] = {&LBL_step_0, &LBL_step_1, &LBL_step_2, &LBL_step_3,
                          &LBL_step_4, &LBL_step_5, &LBL_step_6, &LBL_step_7};
    // These arrays hold the addresses of the members, so the loop can store each new widget in its
    // own member. Both arrays must keep the same order, as the index also makes the object names.
    QLabel **icons[8] = {&IM_step0, &IM_step1, &IM_step2, &IM_step3,
                         &IM_step4, &IM_step5, &IM_step6, &IM_step7};
    for (int i = 0; i < 8; ++i) {
        // Rows are 20 px apart: row 0 is at 226 and row 7 at 366, ending at 382, just above
        // LB_flash at 392.
        const int y = 226 + 20 * i;
        const QByteArray iconName = "IM_step" + QByteArray::number(i);
        const QByteArray labelName = "LBL_step_" + QByteArray::number(i);
        *icons[i] = image(pg, iconName.constData(), 8, y, 16, 16);
        *labels[i] = rowLabel(pg, labelName.constData(), 28, y, 266);
        setColor(*labels[i], Black);
    }
    LBL_step_0B = label(pg, "LBL_step_0B", 300, 225, 240, 18, Qt::AlignCenter);
    LBL_step_0B->setFont(arial(12, true));
    setColor(LBL_step_0B, Green);
    // Sits beside row 2 of the list (226 + 2 * 20 = 266), and LBL_step_7B beside row 7 (366). If
    // the row spacing changes, both positions must follow.
    LBL_step_2B = rowLabel(pg, "LBL_step_2B", 298, 266, 242);
    LBL_step_7B = rowLabel(pg, "LBL_step_7B", 300, 366, 240);
    LBL_step_7B->hide();
    // Runs from y 226 to 362, with Lab_percento right below it at 366.
    PBar_percento = verticalBar(pg, "PBar_percento", 556, 226, 20, 136);
    Lab_percento = label(pg, "Lab_percento", 544, 366, 44, 16, Qt::AlignCenter);
    LB_flash = label(pg, "LB_flash", 8, 392, 574, 16);
    setColor(LB_flash, Blue);
}

// The Multiboot page: the boot menu, the medium and the tabs below it.
void MainWindowUi::setupMultibootPage() {
    QWidget *pg = TabSheet2;
    Panel3 = place<QFrame>(pg, "Panel3", 0, 0, PageWidth, 32);
    ST_MB_TITLE = label(Panel3, "ST_MB_TITLE", 8, 8, 500, 16);
    ST_MB_TITLE->setFont(arial(11, true));
    HelpButt_multiboot = helpButton(Panel3, "HelpButt_multiboot", 561, 4);

    // the boot menu: flash image and disk images
    Label3 = label(pg, "Label3", 8, 38, 196, 15);
    // Only one row high, so a scroll bar would have no room and is switched off.
    LB_inflash = imageList(pg, "LB_inflash", 8, 54, 196, 22);
    LB_inflash->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Label2 = label(pg, "Label2", 8, 82, 196, 15);
    LB_img = imageList(pg, "LB_img", 8, 98, 196, 164);
    track(LB_inflash);
    track(LB_img);

    SBboot = textButton(pg, "SBboot", 8, 270, 196, 22);
    // Two columns of 97 px with a gap of 2 px: 8 + 97 + 2 + 97 = 204, the right edge of the lists
    // above.
    SBrimuovi = textButton(pg, "SBrimuovi", 8, 296, 97, 22);
    SBrinomina = textButton(pg, "SBrinomina", 107, 296, 97, 22);
    SB_imageSize = textButton(pg, "SB_imageSize", 8, 322, 97, 22);
    SBbackup = textButton(pg, "SBbackup", 107, 322, 97, 22);
    TelnetHereSB = textButton(pg, "TelnetHereSB", 8, 348, 97, 22);
    SpeedButton4 = textButton(pg, "SpeedButton4", 107, 348, 97, 22);
    SpeedButton4->setText(QStringLiteral("FTP Here!"));
    for (QToolButton *b :
         {SBboot, SBrimuovi, SBrinomina, SB_imageSize, SBbackup, TelnetHereSB, SpeedButton4})
        b->setEnabled(false);
    for (QToolButton *b : {SBboot, SBrimuovi, SBrinomina, SB_imageSize, SBbackup})
        track(b);

    // the multiboot medium
    IM_usbpen = image(pg, "IM_usbpen", 212, 38, 40, 44, QStringLiteral(":/icons/usbpen.png"));
    // Shares its rectangle with IM_usbpen, so only one of the two may be visible at a time; the
    // USB stick is the starting picture.
    IM_hdd = image(pg, "IM_hdd", 212, 38, 40, 44, QStringLiteral(":/icons/hdd.png"));
    IM_hdd->hide();
    MB_RefreshSB = place<QToolButton>(pg, "MB_RefreshSB", 212, 38, 40, 44);
    // Auto-raise draws no button frame until the mouse is over it, so the medium icon underneath
    // stays visible.
    MB_RefreshSB->setAutoRaise(true);
    MB_RefreshSB->setIconSize(QSize(32, 32));
    MB_RefreshSB->raise(); // lies over the two icons
    track(MB_RefreshSB);
    ST_cvautodetect = label(pg, "ST_cvautodetect", 258, 38, 324, 16);
    ST_cvautodetect->setFont(arial(11, true));
    setColor(ST_cvautodetect, Black);
    ST_immagini = label(pg, "ST_immagini", 258, 56, 324, 14);
    ST_MBfreeSpace = label(pg, "ST_MBfreeSpace", 258, 70, 324, 14);

    // This label and the next two hold loaded pictures but have no place in the layout: they lie
    // at 0, 0 and are hidden at once, or they would cover the corner of the page.
    Image3 = image(pg, "Image3", 0, 0, 13, 13, QStringLiteral(":/icons/mark_running.png"));
    Image4 = image(pg, "Image4", 0, 0, 13, 13, QStringLiteral(":/icons/mark_default.png"));
    Refresh = image(pg, "Refresh", 0, 0, 32, 32, QStringLiteral(":/icons/refresh.png"));
    Image3->hide();
    Image4->hide();
    Refresh->hide();

    PageControl2 = place<QTabWidget>(pg, "PageControl2", 208, 90, 374, 316);
    TabSheet5 = new QWidget;
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    TabSheet6 = new QWidget;
    TabSheet6->setObjectName(QStringLiteral("TabSheet6"));
    // The tabs start without text. setCaptions finds the sheets as TabSheet5 and TabSheet6 and
    // sets the tab texts through the tab widget, so the names set above are needed. addTab also
    // takes ownership of the sheets.
    PageControl2->addTab(TabSheet5, QString());
    PageControl2->addTab(TabSheet6, QString());
    PageControl2->setCurrentWidget(TabSheet5);
    track(TabSheet5);
}

// The image install tab of the Multiboot page.
void MainWindowUi::setupImageInstallTab() {
    QWidget *s5 = TabSheet5;
    ST_mbinstall = label(s5, "ST_mbinstall", 8, 12, 352, 16, Qt::AlignCenter);
    setColor(ST_mbinstall, Blue);
    DragDropPanel2 = place<TDragDropPanel>(s5, "DragDropPanel2", 22, 40, 215, 47);
    DragDropPanel2->setActive(true);
    track(DragDropPanel2);
    SB_MBopenImage = glyphButton(s5, "SB_MBopenImage", 244, 45, 37, 37,
                                 QStringLiteral(":/icons/folder.png"), 24);
    // Ties each row's widget names to the addresses of its members, since names such as MB_step0b
    // cannot be made from the loop index.
    struct Step {
        QLabel **icon;
        const char *iconName;
        QLabel **label;
        const char *labelName;
    };
    const Step steps[6] = {{&MB_img0, "MB_img0", &MB_step0, "MB_step0"},
                           {&MB_img0b, "MB_img0b", &MB_step0b, "MB_step0b"},
                           {&MB_img1, "MB_img1", &MB_step1, "MB_step1"},
                           {&MB_img2, "MB_img2", &MB_step2, "MB_step2"},
                           {&MB_img3, "MB_img3", &MB_step3, "MB_step3"},
                           {&MB_img4, "MB_img4", &MB_step4, "MB_step4"}};
    for (int i = 0; i < 6; ++i) {
        // Rows are 19 px apart: the first is at 96, the third (i == 2, MB_step1) at 134 and the
        // last at 191.
        const int y = 96 + 19 * i;
        *steps[i].icon = image(s5, steps[i].iconName, 8, y, 16, 16);
        // step 1 leaves room for the uploaded kilobytes beside it
        *steps[i].label = rowLabel(s5, steps[i].labelName, 28, y, i == 2 ? 200 : 290);
        setColor(*steps[i].label, Black);
    }
    // On the same row as MB_step1 (y 134), whose label is cut to 200 px and ends at 228, just
    // before this one at 232.
    LBL_MB_transf = rowLabel(s5, "LBL_MB_transf", 232, 134, 100);
    MB_PBar_percento = verticalBar(s5, "MB_PBar_percento", 342, 96, 18, 110);
    MB_LB_percento = label(s5, "MB_LB_percento", 324, 208, 44, 14, Qt::AlignCenter);
    // The last three steps have a check box in place of a status icon, so they are built outside
    // the loop. Their captions are separate labels, placed 2 px lower so that 16 px of label is
    // centred on 20 px of box.
    MB_chkboxCOPY = checkBox(s5, "MB_chkboxCOPY", 8, 218, 18, 20, true);
    MB_step4B = label(s5, "MB_step4B", 28, 220, 290, 16);
    MB_chkbox5 = checkBox(s5, "MB_chkbox5", 8, 240, 18, 20, true);
    MB_step5 = label(s5, "MB_step5", 28, 242, 290, 16);
    // Unlike the two steps above it, this one starts unchecked.
    MB_chkbox6 = checkBox(s5, "MB_chkbox6", 8, 262, 18, 20, false);
    MB_step6 = label(s5, "MB_step6", 28, 264, 290, 16);
}

// The plug-in and USB stick tab of the Multiboot page.
void MainWindowUi::setupPluginTab() {
    QWidget *s6 = TabSheet6;
    // Each of the two plug-in buttons has its explanation 4 px below it. For the USB stick the
    // text comes first and the two buttons follow side by side, together as wide as the text: 168
    // + 10 + 168 = 346.
    InstallCorvantine = textButton(s6, "InstallCorvantine", 12, 12, 230, 26);
    LB_MB_inserisciCV = wrapped(s6, "LB_MB_inserisciCV", 12, 42, 346, 44);
    RemoveCorvantine = textButton(s6, "RemoveCorvantine", 12, 94, 230, 26);
    LB_MB_rimuoviCV = wrapped(s6, "LB_MB_rimuoviCV", 12, 124, 346, 44);
    Label7 = wrapped(s6, "Label7", 12, 178, 346, 44);
    FormatUsbStick = textButton(s6, "FormatUsbStick", 12, 226, 168, 26);
    MountUsbStick = textButton(s6, "MountUsbStick", 190, 226, 168, 26);
}

// The Configure page.
void MainWindowUi::setupConfigurePage() {
    QWidget *pg = TabSheet3;
    // connection, language, reboots and the terminal
    ST_connTitle = label(pg, "ST_connTitle", 10, 12, 232, 18);
    ST_connTitle->setFont(arial(13, true));
    Label4 = label(pg, "Label4", 10, 38, 150, 14);
    // Label4, Label5 and Label6 have no entry in the list of setCaptions, so the texts set here
    // remain in every language.
    Label4->setText(QStringLiteral("Dreambox IP:"));
    IP = place<QLineEdit>(pg, "IP", 10, 54, 150, 21);
    Label5 = label(pg, "Label5", 10, 80, 150, 14);
    Label5->setText(QStringLiteral("Login:"));
    Login = place<QLineEdit>(pg, "Login", 10, 96, 150, 21);
    Label6 = label(pg, "Label6", 10, 122, 150, 14);
    Label6->setText(QStringLiteral("Password:"));
    Password = place<QLineEdit>(pg, "Password", 10, 138, 150, 21);
    // Only the display is masked: text() still returns the real password, which
    // IniFile::passwordLine() reads.
    Password->setEchoMode(QLineEdit::Password);
    ST_conn1 = label(pg, "ST_conn1", 10, 170, 232, 14);
    // Left empty here. The languages must be added before IniFile::load(), or any stored index
    // would be out of range and nothing would be selected.
    LinguaComboBox = place<QComboBox>(pg, "LinguaComboBox", 10, 186, 150, 22);
    ST_conn3 = label(pg, "ST_conn3", 10, 218, 232, 14);
    SpeedButton2 = textButton(pg, "SpeedButton2", 10, 234, 112, 24);
    SpeedButton1 = textButton(pg, "SpeedButton1", 128, 234, 112, 24);
    ST_Conn4 = label(pg, "ST_Conn4", 10, 268, 232, 14);
    SBrapidterm = textButton(pg, "SBrapidterm", 10, 284, 112, 24);
    SBrapidterm->setText(QStringLiteral("Rapidterm"));

    // credits of the language file
    LABEL_TESTODI = wrapped(pg, "LABEL_TESTODI", 10, 332, 217, 17, Qt::AlignCenter);
    LABEL_URL = wrapped(pg, "LABEL_URL", 10, 351, 217, 17, Qt::AlignCenter);
    LABEL_URL->setFont(arial(11));
    // The pointing hand marks it as a link: a click opens text 2 of the language table, the same
    // text shown as its caption.
    LABEL_URL->setCursor(Qt::PointingHandCursor);
    track(LABEL_URL);

    HelpButt_config = helpButton(pg, "HelpButt_config", 561, 6);

    // updates
    ST_Aggiornam = label(pg, "ST_Aggiornam", 258, 58, 300, 18);
    ST_Aggiornam->setFont(arial(13, true));
    SB_checkupdate = textButton(pg, "SB_checkupdate", 262, 80, 221, 24);

    // channel lists and settings
    ST_ConfSettings = label(pg, "ST_ConfSettings", 258, 140, 300, 18);
    ST_ConfSettings->setFont(arial(13, true));
    SB_ScegliSettings = glyphButton(pg, "SB_ScegliSettings", 262, 164, 37, 37,
                                    QStringLiteral(":/icons/folder.png"), 24);
    LB_scegliCartella = wrapped(pg, "LB_scegliCartella", 306, 164, 276, 28);
    LB_cartellaSettings = label(pg, "LB_cartellaSettings", 306, 194, 276, 16);
    CB_Tlist1 = checkBox(pg, "CB_Tlist1", 262, 214, 275, 20, true);
    SB_inviaSettings = textButton(pg, "SB_inviaSettings", 262, 235, 221, 24);
    SB_inviaSettings->setEnabled(false);
    // A line between the upper block with SB_inviaSettings and the lower one with
    // SB_riceviSettings. Each block has its own check box, though both boxes carry the same
    // caption.
    Bevel17 = place<QFrame>(pg, "Bevel17", 262, 284, 275, 5);
    Bevel17->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    SB_riceviSettings = textButton(pg, "SB_riceviSettings", 262, 309, 221, 24);
    CB_Tlist2 = checkBox(pg, "CB_Tlist2", 262, 336, 275, 20, true);
}

// The about page.
void MainWindowUi::setupAboutPage() {
    QWidget *pg = TabSheet4;
    ST_productName = label(pg, "ST_productName", 12, 10, 196, 32);
    ST_productName->setFont(arial(24, true));
    ST_productName->setText(QStringLiteral("Brimmerlode"));
    setColor(ST_productName, QColor::fromRgb(ActiveCaptionRgb));
    // Gets its place and font here but no text; the version has to be filled in by the code that
    // uses the window.
    ST_version = label(pg, "ST_version", 214, 22, 120, 16);
    ST_version->setFont(arial(12, true));
    // Filled by setCaptions with thirteen texts, one below the other; the height of 262 leaves
    // about 20 px for each.
    DescLabel = wrapped(pg, "DescLabel", 12, 56, 380, 262);
    ST_contacts = label(pg, "ST_contacts", 12, 330, 380, 16);
    ST_contacts->setText(QStringLiteral("For contacts, ideas and suggestions, or bug reports:"));
    Image1 = image(pg, "Image1", 12, 352, 16, 16, QStringLiteral(":/icons/mail.png"));
    Image1->setCursor(Qt::PointingHandCursor);
    Label1 = label(pg, "Label1", 34, 351, 358, 18);
    // Shows the same constant that Label1Click puts behind "mailto:", so the visible address and
    // the one opened cannot differ.
    Label1->setText(endpoints::ContactMail);
    {
        // The underline goes into a font object of its own, because setFont replaces the whole
        // font and the inherited one should stay plain for the other labels.
        QFont f = arial(12);
        f.setUnderline(true);
        Label1->setFont(f);
    }
    setColor(Label1, Red);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->setToolTip(QStringLiteral("write to Saltmarrow"));

    AboutLinksPanel = place<QFrame>(pg, "AboutLinksPanel", 404, 8, 178, 398);
    AboutLinksPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Needed for the white background: a plain frame does not paint its Window colour by itself.
    AboutLinksPanel->setAutoFillBackground(true);
    {
        QPalette p = AboutLinksPanel->palette();
        p.setColor(QPalette::Window, White);
        AboutLinksPanel->setPalette(p);
    }
    QWidget *side = AboutLinksPanel;
    const QString home = QStringLiteral("Saltmarrow homepage");
    // Centred in the 178 px panel: 41 + 96 + 41. Image2 further down follows the same rule with 23
    // + 132 + 23.
    IMAGE_smarro =
        image(side, "IMAGE_smarro", 41, 16, 96, 96, QStringLiteral(":/icons/saltmarrow.png"));
    IMAGE_smarro->setCursor(Qt::PointingHandCursor);
    IMAGE_smarro->setToolTip(home);
    StaticText7 = label(side, "StaticText7", 4, 120, 170, 20, Qt::AlignCenter);
    StaticText7->setText(QStringLiteral("Saltmarrow Software"));
    StaticText7->setFont(arial(11, true));
    StaticText7->setAutoFillBackground(true);
    {
        QPalette p = StaticText7->palette();
        p.setColor(QPalette::Window, QColor::fromRgb(ActiveCaptionRgb));
        p.setColor(QPalette::WindowText, White);
        StaticText7->setPalette(p);
    }
    StaticText7->setToolTip(home);
    StaticText1 = wrapped(side, "StaticText1", 4, 146, 170, 32, Qt::AlignCenter);
    StaticText1->setText(QStringLiteral("Go to Saltmarrow home page"));
    {
        QFont f = arial(11);
        f.setUnderline(true);
        StaticText1->setFont(f);
    }
    setColor(StaticText1, Red);
    StaticText1->setToolTip(home);
    ST_poweredBy = label(side, "ST_poweredBy", 4, 290, 170, 16, Qt::AlignCenter);
    ST_poweredBy->setText(QStringLiteral("powered by"));
    Image2 = image(side, "Image2", 23, 310, 132, 40, QStringLiteral(":/icons/quorvel.png"));
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setToolTip(QStringLiteral("Quorvel homepage"));
}

} // namespace bl
