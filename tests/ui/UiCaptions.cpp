/*
 * Joins the application's own caption table with a hand-kept list of control places, so that a
 * test can walk rows holding text number, object name, class and page. captionTable() builds the
 * joined rows once, looking up bl::captionTable() names in the private places() list.
 * captionText() and applyCaptions() read a LocaleTable the caller has already loaded, and
 * englishLocalePath() tells where the English one lies. The description label is handled apart
 * because it takes a run of texts, not one.
 */
#include "UiCaptions.h"
#include "app/Captions.h"

#include <QLabel>
#include <QStringList>
#include <cstring>

namespace bl::uitest {

namespace {

// Where each captioned control stands: its class and the page (or frame part) it sits on.
struct Place {
    const char *name;
    // Compared with className() by the layout test, so a class inside a namespace needs its
    // qualified name, as in bl::TDragDropPanel.
    const char *cls;
    // "window" means a direct child of the window; another value is the object name of some
    // ancestor, not necessarily the parent.
    const char *page;
};

const std::vector<Place> &places() {
    // Names must be unique here, because the lookup in captionTable() stops at the first match.
    static const std::vector<Place> rows = {
        {"LABEL_TESTODI", "QLabel", "TabSheet3"},
        {"LABEL_URL", "QLabel", "TabSheet3"},
        {"HelpLabel", "QLabel", "window"},
        {"LBL_butt1", "QLabel", "ButtonPanel1"},
        {"LBL_butt2", "QLabel", "ButtonPanel1"},
        {"LBL_butt3", "QLabel", "ButtonPanel1"},
        {"ST_flashTitle", "QLabel", "TabSheet1"},
        {"DragDropPanel1", "bl::TDragDropPanel", "TabSheet1"},
        {"LBL_recent", "QLabel", "TabSheet1"},
        {"LBL_step_0", "QLabel", "TabSheet1"},
        {"LBL_step_1", "QLabel", "TabSheet1"},
        {"LBL_step_2", "QLabel", "TabSheet1"},
        {"LBL_step_3", "QLabel", "TabSheet1"},
        {"LBL_step_4", "QLabel", "TabSheet1"},
        {"LBL_step_5", "QLabel", "TabSheet1"},
        {"LBL_step_6", "QLabel", "TabSheet1"},
        {"LBL_step_7", "QLabel", "TabSheet1"},
        {"ST_conn2", "QLabel", "TabSheet1"},
        {"SB_SETTINGS1", "QToolButton", "TabSheet1"},
        {"SB_SETTINGS2", "QToolButton", "TabSheet1"},
        {"TimerLbox", "QCheckBox", "TabSheet1"},
        {"SB_flashBackup", "QToolButton", "TabSheet1"},
        {"StandByCheckBox", "QCheckBox", "TabSheet1"},
        {"ST_MB_TITLE", "QLabel", "TabSheet2"},
        {"TabSheet5", "QWidget", "TabSheet2"},
        {"TabSheet6", "QWidget", "TabSheet2"},
        {"DragDropPanel2", "bl::TDragDropPanel", "TabSheet5"},
        {"MB_step0", "QLabel", "TabSheet5"},
        {"MB_step0b", "QLabel", "TabSheet5"},
        {"MB_step1", "QLabel", "TabSheet5"},
        {"MB_step2", "QLabel", "TabSheet5"},
        {"MB_step3", "QLabel", "TabSheet5"},
        {"MB_step4", "QLabel", "TabSheet5"},
        {"MB_step4B", "QLabel", "TabSheet5"},
        {"MB_step5", "QLabel", "TabSheet5"},
        {"MB_step6", "QLabel", "TabSheet5"},
        {"Label3", "QLabel", "TabSheet2"},
        {"Label2", "QLabel", "TabSheet2"},
        {"SBrimuovi", "QToolButton", "TabSheet2"},
        {"SBrinomina", "QToolButton", "TabSheet2"},
        {"SBboot", "QToolButton", "TabSheet2"},
        {"ST_cvautodetect", "QLabel", "TabSheet2"},
        {"ST_immagini", "QLabel", "TabSheet2"},
        {"SBbackup", "QToolButton", "TabSheet2"},
        {"SB_imageSize", "QToolButton", "TabSheet2"},
        {"TelnetHereSB", "QToolButton", "TabSheet2"},
        {"InstallCorvantine", "QToolButton", "TabSheet6"},
        {"LB_MB_inserisciCV", "QLabel", "TabSheet6"},
        {"RemoveCorvantine", "QToolButton", "TabSheet6"},
        {"LB_MB_rimuoviCV", "QLabel", "TabSheet6"},
        {"FormatUsbStick", "QToolButton", "TabSheet6"},
        {"MountUsbStick", "QToolButton", "TabSheet6"},
        {"Label7", "QLabel", "TabSheet6"},
        {"ST_connTitle", "QLabel", "TabSheet3"},
        {"ST_conn1", "QLabel", "TabSheet3"},
        {"ST_conn3", "QLabel", "TabSheet3"},
        {"ST_Conn4", "QLabel", "TabSheet3"},
        {"SB_inviaSettings", "QToolButton", "TabSheet3"},
        {"SpeedButton2", "QToolButton", "TabSheet3"},
        {"SpeedButton1", "QToolButton", "TabSheet3"},
        {"ST_Aggiornam", "QLabel", "TabSheet3"},
        {"SB_checkupdate", "QToolButton", "TabSheet3"},
        {"ST_ConfSettings", "QLabel", "TabSheet3"},
        {"CB_Tlist1", "QCheckBox", "TabSheet3"},
        {"CB_Tlist2", "QCheckBox", "TabSheet3"},
        {"SB_riceviSettings", "QToolButton", "TabSheet3"},
        {"LB_scegliCartella", "QLabel", "TabSheet3"},
        {"DescLabel", "QLabel", "TabSheet4"},
    };
    return rows;
}

} // namespace

const std::vector<CaptionRow> &captionTable() {
    // The window's own table, with the place of each control; a control the layout table does
    // not place gets no class and no page, which the layout test reports.
    static const std::vector<CaptionRow> rows = [] {
        std::vector<CaptionRow> joined;
        auto place = [](const char *name) {
            // Compares the characters, since equal names from two source files need not share an
            // address.
            for (const Place &p : places())
                if (std::strcmp(p.name, name) == 0)
                    return p;
            return Place{name, "", ""};
        };
        for (const Caption &caption : bl::captionTable()) {
            const Place p = place(caption.name);
            // The last three fields are plain strings in CaptionRow's order, so swapping two of
            // them would still compile.
            joined.push_back({caption.text, caption.name, p.cls, p.page});
        }
        // The description is appended by hand as the last row, with 196 as the marker that
        // captionText() expands.
        const Place description = place("DescLabel");
        joined.push_back({196, description.name, description.cls, description.page});
        return joined;
    }();
    return rows;
}

QString englishLocalePath() {
    // With BL_SOURCE_DIR unset the path starts at the file system root, /resources/Locale/..., and
    // the existence check in the test fixture then fails with that path in its message.
    return qEnvironmentVariable("BL_SOURCE_DIR") +
           QStringLiteral("/resources/Locale/english.locale.txt");
}

QString captionText(const CaptionRow &row, const LocaleTable &texts) {
    if (row.text != 196)
        return texts.GetStr(row.text);
    QStringList lines;
    // Both ends count: 208 - 196 + 1 gives 13 lines and 12 breaks. An empty text still adds its
    // line, so later lines keep their position.
    for (int n = 196; n <= 208; ++n)
        lines << texts.GetStr(n);
    return lines.join(QLatin1Char('\n'));
}

void applyCaptions(QWidget *window, const LocaleTable &texts) {
    // findChild() gives null when the window has no QLabel of that name. The window itself is
    // dereferenced and must not be null.
    bl::setCaptions(*window, texts, window->findChild<QLabel *>(QStringLiteral("DescLabel")));
}

} // namespace bl::uitest
