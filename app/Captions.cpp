#include "app/Captions.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "widgets/TDragDropPanel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTabWidget>
#include <QVariant>
#include <vector>

namespace bl {

const std::vector<Caption> &captionTable() {
    static const std::vector<Caption> table = {
        {1, "LABEL_TESTODI"},
        {2, "LABEL_URL"},
        {3, "HelpLabel"},
        {4, "LBL_butt1"},
        {5, "LBL_butt2"},
        {6, "LBL_butt3"},
        {11, "ST_flashTitle"},
        {12, "DragDropPanel1"},
        {13, "LBL_recent"},
        {14, "LBL_step_0"},
        {15, "LBL_step_1"},
        {16, "LBL_step_2"},
        {17, "LBL_step_3"},
        {18, "LBL_step_4"},
        {19, "LBL_step_5"},
        {20, "LBL_step_6"},
        {21, "LBL_step_7"},
        {97, "ST_conn2"},
        {103, "SB_SETTINGS1"},
        {104, "SB_SETTINGS2"},
        {105, "TimerLbox"},
        {210, "SB_flashBackup"},
        {260, "StandByCheckBox"},
        {52, "ST_MB_TITLE"},
        {53, "TabSheet5"},
        {54, "TabSheet6"},
        {55, "DragDropPanel2"},
        {56, "MB_step0"},
        {57, "MB_step0b"},
        {58, "MB_step1"},
        {59, "MB_step2"},
        {60, "MB_step3"},
        {61, "MB_step4"},
        {62, "MB_step4B"},
        {63, "MB_step5"},
        {64, "MB_step6"},
        {65, "Label3"},
        {66, "Label2"},
        {67, "SBrimuovi"},
        {68, "SBrinomina"},
        {69, "SBboot"},
        {70, "ST_cvautodetect"},
        {73, "ST_immagini"},
        {209, "SBbackup"},
        {211, "SB_imageSize"},
        {262, "TelnetHereSB"},
        {76, "InstallCorvantine"},
        {77, "LB_MB_inserisciCV"},
        {78, "RemoveCorvantine"},
        {79, "LB_MB_rimuoviCV"},
        {80, "FormatUsbStick"},
        {81, "MountUsbStick"},
        {82, "Label7"},
        {95, "ST_connTitle"},
        {96, "ST_conn1"},
        {98, "ST_conn3"},
        {99, "ST_Conn4"},
        {107, "SB_inviaSettings"},
        {110, "SpeedButton2"},
        {111, "SpeedButton1"},
        {252, "ST_Aggiornam"},
        {253, "SB_checkupdate"},
        {255, "ST_ConfSettings"},
        {256, "CB_Tlist1"},
        {256, "CB_Tlist2"},
        {257, "SB_riceviSettings"},
        {258, "LB_scegliCartella"},
    };
    return table;
}

// Sets the caption of a control of any kind the window uses.
void setCaption(QWidget *control, const QString &text) {
    // findChild gives null for a name that no control carries; such an entry is skipped and the
    // rest of the list still gets its texts.
    if (!control)
        return;
    if (auto *panel = qobject_cast<TDragDropPanel *>(control))
        return panel->setCaption(text);
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->setText(text);
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->setText(text);
    // A sheet of a tab widget: its caption is the tab's text.
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        // QTabWidget keeps its sheets in an inner stacked widget, so the sheet's direct parent is
        // not the tab widget and the walk has to climb further.
        if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
            const int index = tabs->indexOf(control);
            // The index is -1 for a control that lies inside a sheet without being the sheet; the
            // tab then keeps its text.
            if (index >= 0)
                tabs->setTabText(index, text);
            return;
        }
    }
    control->setWindowTitle(text);
}

void setCaptions(QWidget &window, const LocaleTable &texts, QLabel *DescLabel) {
    const auto GetStr = [&texts](int number) { return texts.GetStr(number); };
    for (const Caption &caption : captionTable())
        setCaption(window.findChild<QWidget *>(QString::fromLatin1(caption.name)),
                   GetStr(caption.text));
    QStringList description;
    for (int n = 196; n <= 208; ++n)
        description << GetStr(n);
    const QString joined = description.join(CR);
    DescLabel->setText(QString(joined).replace(CR, QStringLiteral("\n")));
    DescLabel->setProperty("composedText", joined);
}

} // namespace bl
