/*
 * Puts language table texts on the controls of a window, driven by one fixed table that pairs a
 * text number with an object name. applyCaptions walks the rows, finds each control by name below
 * the window, has captionText fetch the text and hands both to setCaption, which picks the setter
 * that suits the control's class. The row table is built once and shared by its callers; nothing
 * else is kept between calls. The language texts have to be loaded before they are applied.
 */
#include "UiCaptions.h"

#include "widgets/TDragDropPanel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QTabWidget>

namespace bl::uitest {

// The rows are not in order of number. A number may stand twice, as 256 does for two check boxes
// with the same text; 197 to 208 stand in no row because captionText takes them in with 196.
const std::vector<CaptionRow> &captionTable() {
    static const std::vector<CaptionRow> rows = {
        {1, "LABEL_TESTODI", "QLabel", "TabSheet3"},
        {2, "LABEL_URL", "QLabel", "TabSheet3"},
        {3, "HelpLabel", "QLabel", "window"},
        {4, "LBL_butt1", "QLabel", "ButtonPanel1"},
        {5, "LBL_butt2", "QLabel", "ButtonPanel1"},
        {6, "LBL_butt3", "QLabel", "ButtonPanel1"},
        {11, "ST_flashTitle", "QLabel", "TabSheet1"},
        {12, "DragDropPanel1", "bl::TDragDropPanel", "TabSheet1"},
        {13, "LBL_recent", "QLabel", "TabSheet1"},
        {14, "LBL_step_0", "QLabel", "TabSheet1"},
        {15, "LBL_step_1", "QLabel", "TabSheet1"},
        {16, "LBL_step_2", "QLabel", "TabSheet1"},
        {17, "LBL_step_3", "QLabel", "TabSheet1"},
        {18, "LBL_step_4", "QLabel", "TabSheet1"},
        {19, "LBL_step_5", "QLabel", "TabSheet1"},
        {20, "LBL_step_6", "QLabel", "TabSheet1"},
        {21, "LBL_step_7", "QLabel", "TabSheet1"},
        {97, "ST_conn2", "QLabel", "TabSheet1"},
        {103, "SB_SETTINGS1", "QToolButton", "TabSheet1"},
        {104, "SB_SETTINGS2", "QToolButton", "TabSheet1"},
        {105, "TimerLbox", "QCheckBox", "TabSheet1"},
        {210, "SB_flashBackup", "QToolButton", "TabSheet1"},
        {260, "StandByCheckBox", "QCheckBox", "TabSheet1"},
        {52, "ST_MB_TITLE", "QLabel", "TabSheet2"},
        {53, "TabSheet5", "QWidget", "TabSheet2"},
        {54, "TabSheet6", "QWidget", "TabSheet2"},
        {55, "DragDropPanel2", "bl::TDragDropPanel", "TabSheet5"},
        {56, "MB_step0", "QLabel", "TabSheet5"},
        {57, "MB_step0b", "QLabel", "TabSheet5"},
        {58, "MB_step1", "QLabel", "TabSheet5"},
        {59, "MB_step2", "QLabel", "TabSheet5"},
        {60, "MB_step3", "QLabel", "TabSheet5"},
        {61, "MB_step4", "QLabel", "TabSheet5"},
        {62, "MB_step4B", "QLabel", "TabSheet5"},
        {63, "MB_step5", "QLabel", "TabSheet5"},
        {64, "MB_step6", "QLabel", "TabSheet5"},
        {65, "Label3", "QLabel", "TabSheet2"},
        {66, "Label2", "QLabel", "TabSheet2"},
        {67, "SBrimuovi", "QToolButton", "TabSheet2"},
        {68, "SBrinomina", "QToolButton", "TabSheet2"},
        {69, "SBboot", "QToolButton", "TabSheet2"},
        {70, "ST_cvautodetect", "QLabel", "TabSheet2"},
        {73, "ST_immagini", "QLabel", "TabSheet2"},
        {209, "SBbackup", "QToolButton", "TabSheet2"},
        {211, "SB_imageSize", "QToolButton", "TabSheet2"},
        {262, "TelnetHereSB", "QToolButton", "TabSheet2"},
        {76, "InstallCorvantine", "QToolButton", "TabSheet6"},
        {77, "LB_MB_inserisciCV", "QLabel", "TabSheet6"},
        {78, "RemoveCorvantine", "QToolButton", "TabSheet6"},
        {79, "LB_MB_rimuoviCV", "QLabel", "TabSheet6"},
        {80, "FormatUsbStick", "QToolButton", "TabSheet6"},
        {81, "MountUsbStick", "QToolButton", "TabSheet6"},
        {82, "Label7", "QLabel", "TabSheet6"},
        {95, "ST_connTitle", "QLabel", "TabSheet3"},
        {96, "ST_conn1", "QLabel", "TabSheet3"},
        {98, "ST_conn3", "QLabel", "TabSheet3"},
        {99, "ST_Conn4", "QLabel", "TabSheet3"},
        {107, "SB_inviaSettings", "QToolButton", "TabSheet3"},
        {110, "SpeedButton2", "QToolButton", "TabSheet3"},
        {111, "SpeedButton1", "QToolButton", "TabSheet3"},
        {252, "ST_Aggiornam", "QLabel", "TabSheet3"},
        {253, "SB_checkupdate", "QToolButton", "TabSheet3"},
        {255, "ST_ConfSettings", "QLabel", "TabSheet3"},
        {256, "CB_Tlist1", "QCheckBox", "TabSheet3"},
        {256, "CB_Tlist2", "QCheckBox", "TabSheet3"},
        {257, "SB_riceviSettings", "QToolButton", "TabSheet3"},
        {258, "LB_scegliCartella", "QLabel", "TabSheet3"},
        {196, "DescLabel", "QLabel", "TabSheet4"},
    };
    return rows;
}

QString englishLocalePath() {
    // An unset BL_SOURCE_DIR gives an empty prefix, so the path then starts at the root folder.
    return qEnvironmentVariable("BL_SOURCE_DIR") +
           QStringLiteral("/resources/Locale/english.locale.txt");
}

QString captionText(const CaptionRow &row, const LocaleTable &texts) {
    if (row.text != 196)
        return texts.GetStr(row.text);
    // The description is one label made of thirteen texts, 196 to 208, joined by twelve line feeds
    // with none at the end.
    QStringList lines;
    for (int n = 196; n <= 208; ++n)
        lines << texts.GetStr(n);
    return lines.join(QLatin1Char('\n'));
}

// The control must not be null: the casts would pass a null on and the parent walk would then
// dereference it.
void setCaption(QWidget *control, const QString &text) {
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->setText(text);
    if (auto *panel = qobject_cast<TDragDropPanel *>(control))
        return panel->setCaption(text);
    // Covers tool buttons and check boxes alike, as both derive from QAbstractButton.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->setText(text);
    // A sheet of a tab widget: its caption is the tab text. The sheet's parent is the tab
    // widget's page stack, whose parent is the tab widget.
    for (QWidget *up = control->parentWidget(); up; up = up->parentWidget()) {
        // The nearest tab widget decides and the walk ends there. TabSheet5 is a page inside
        // TabSheet2, so going on to an outer tab widget would reach one that does not hold it as a
        // page.
        if (auto *tabs = qobject_cast<QTabWidget *>(up)) {
            // indexOf gives -1 for a control that is merely somewhere inside a page; no tab text
            // is changed then.
            const int index = tabs->indexOf(control);
            if (index >= 0)
                tabs->setTabText(index, text);
            return;
        }
    }
}

// Names without a control in this window are passed over silently, so a window may hold just some
// of the rows. Each text replaces the former one, so a second call with another table changes the
// language.
void applyCaptions(QWidget *window, const LocaleTable &texts) {
    for (const CaptionRow &row : captionTable())
        if (auto *control = window->findChild<QWidget *>(QString::fromLatin1(row.name)))
            setCaption(control, captionText(row, texts));
}

} // namespace bl::uitest
