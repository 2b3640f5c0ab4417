// Draws the main window's pages into PNG files, with the English captions set: once as the
// window starts and once with sample contents (lists filled, steps marked, options shown), so
// the layout can be looked at.
// Usage: ui_screenshot OUTPUT-FOLDER [LANGUAGE-FILE]
#include "UiCaptions.h"

#include "app/MainWindowUi.h"
#include "core/LocaleTable.h"
#include "widgets/TDragDropPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <cstdio>

namespace {

using bl::MainWindowUi;

// Takes the picture only after the pending events are handled, so the page switch and the changed
// labels are laid out and painted first. A failed write is reported on stderr and returned rather
// than ending the run, and a written path goes to stdout.
bool save(QWidget *window, const QString &folder, const QString &name) {
    QApplication::processEvents();
    // Folder "out" and name "start-1-flash" give "out/start-1-flash.png"; the suffix also tells
    // QPixmap to write PNG.
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Brings one page after another to the front and saves five pictures, the second page giving two
// because it holds its own tabs. The prefix keeps the files of one round from overwriting those of
// the other. Results are joined with &= and not &&, so one failed file does not keep the later
// ones from being drawn.
bool shootPages(QWidget *window, MainWindowUi &ui, const QString &folder, const QString &prefix) {
    bool ok = true;
    ui.PageControl1->setCurrentWidget(ui.TabSheet1);
    ok &= save(window, folder, prefix + QStringLiteral("1-flash"));
    ui.PageControl1->setCurrentWidget(ui.TabSheet2);
    ui.PageControl2->setCurrentWidget(ui.TabSheet5);
    ok &= save(window, folder, prefix + QStringLiteral("2-multiboot-install"));
    ui.PageControl2->setCurrentWidget(ui.TabSheet6);
    ok &= save(window, folder, prefix + QStringLiteral("2-multiboot-plugin"));
    // Puts the inner tabs back on their first picture's page before leaving, so the window is not
    // left on the plugin tab.
    ui.PageControl2->setCurrentWidget(ui.TabSheet5);
    ui.PageControl1->setCurrentWidget(ui.TabSheet3);
    ok &= save(window, folder, prefix + QStringLiteral("3-configure"));
    ui.PageControl1->setCurrentWidget(ui.TabSheet4);
    ok &= save(window, folder, prefix + QStringLiteral("4-about"));
    return ok;
}

// A label that sizes itself to its text keeps its row.
void fitWidth(QLabel *label) {
    // Call this after the text is set and before a neighbour is placed by this label's width,
    // since the old width would put the neighbour in the wrong spot.
    label->resize(label->sizeHint().width(), label->height());
}

// Sample contents of a window in use, drawn from the language texts where the program does so.
void fillSamples(MainWindowUi &ui, const bl::LocaleTable &t) {
    ui.HelpLabel->setText(t.GetStr(27));
    ui.LB_recent->setEnabled(true);
    for (const char *name : {"dm7000-image-1.07.4.img", "backup-2024-05-01.blz", "gemini-4.2.img",
                             "pli-jade.img", "flash-old.img"})
        ui.LB_recent->addItem(QString::fromLatin1(name));
    // Rows count from 0, so this selects the second entry, the .blz backup.
    ui.LB_recent->setCurrentRow(1);
    ui.SB_SETTINGS2->setChecked(true);
    ui.settingpanel->show();
    ui.LBL_settingspath->setText(QStringLiteral("/home/someon.../Box settings"));
    QLabel *icons[8] = {ui.IM_step0, ui.IM_step1, ui.IM_step2, ui.IM_step3,
                        ui.IM_step4, ui.IM_step5, ui.IM_step6, ui.IM_step7};
    // Only the first five of the eight icons are set: steps 0 to 3 get picture 1 and step 4 gets
    // picture 0. Step 4 is also the one whose label turns bold below, so it stands out as the
    // current step.
    for (int i = 0; i < 5; ++i)
        icons[i]->setPixmap(ui.ImageList1[i < 4 ? 1 : 0]);
    // The label hands out its font read-only, so a copy is changed and set back.
    QFont bold = ui.LBL_step_4->font();
    bold.setBold(true);
    ui.LBL_step_4->setFont(bold);
    ui.LBL_step_1->setText(t.GetStr(25));
    ui.LBL_step_7->setText(t.GetStr(23));
    ui.LBL_step_0B->setText(t.GetStr(39) + QStringLiteral(" 192.168.100.200"));
    // The label is shrunk to its caption first, because the next line reads its new width. With x
    // 20 and width 100, the size text would start at 124, leaving a gap of 4 pixels.
    fitWidth(ui.LBL_step_2);
    ui.LBL_step_2B->move(ui.LBL_step_2->x() + ui.LBL_step_2->width() + 4, ui.LBL_step_2B->y());
    ui.LBL_step_2B->setText(QStringLiteral("(6.291.456 ") + t.GetStr(117) + QStringLiteral(")"));
    // The text of this label was replaced above, so it is measured only now, and the path label
    // then follows 6 pixels after it.
    fitWidth(ui.LBL_step_7);
    ui.LBL_step_7B->move(ui.LBL_step_7->x() + ui.LBL_step_7->width() + 6, ui.LBL_step_7B->y());
    ui.LBL_step_7B->setText(QStringLiteral("\"/home/someon.../Box settings\""));
    fitWidth(ui.LBL_step_7B);
    ui.LBL_step_7B->show();
    // The bar and the text beside it are set separately; keep the two numbers equal when changing
    // the sample.
    ui.PBar_percento->setValue(45);
    ui.Lab_percento->setText(QStringLiteral("45 %"));
    ui.LB_flash->setText(t.GetStr(38) + QStringLiteral(" \"dm7000-image-1.07.4.img\""));

    ui.LB_inflash->addItem(QStringLiteral("Main flash"));
    // The last name is exactly sixteen characters long, the most a user can type as an image name
    // in the wait form, so the picture shows whether such a name fits the list.
    for (const char *name : {"Alpha", "Gemini 4.2", "PLi Jade", "Nemesis 2.6", "Sixteen chars ab"})
        ui.LB_img->addItem(QString::fromLatin1(name));
    ui.LB_img->setCurrentRow(2);
    // Enabled directly, so the picture does not depend on something reacting to the row selected
    // above.
    for (QToolButton *b :
         {ui.SBboot, ui.SBrimuovi, ui.SBrinomina, ui.SB_imageSize, ui.SBbackup, ui.TelnetHereSB})
        b->setEnabled(true);
    ui.IM_usbpen->hide();
    ui.IM_hdd->show();
    ui.ST_cvautodetect->setText(t.GetStr(71) + QStringLiteral(" hard disk."));
    // The 6 agrees with the lists above: one entry in LB_inflash and five in LB_img.
    ui.ST_immagini->setText(t.GetStr(74) + QStringLiteral(" 6 (XFree86)"));
    ui.ST_MBfreeSpace->setText(t.GetStr(75) + QStringLiteral(" 1234567 Kb"));
    ui.ST_mbinstall->setText(t.GetStr(38) + QStringLiteral(" \"gemini-4.2.img\""));
    ui.MB_img0->setPixmap(ui.ImageList1[1]);
    ui.MB_img0b->setPixmap(ui.ImageList1[1]);
    ui.MB_img1->setPixmap(ui.ImageList1[0]);
    // Same order as for the step labels: fit the width, then place the size text by it.
    fitWidth(ui.MB_step1);
    ui.LBL_MB_transf->move(ui.MB_step1->x() + ui.MB_step1->width() + 4, ui.LBL_MB_transf->y());
    ui.LBL_MB_transf->setText(QStringLiteral("(123456 Kb)"));
    ui.MB_PBar_percento->setValue(70);
    ui.MB_LB_percento->setText(QStringLiteral("70 %"));

    ui.IP->setText(QStringLiteral("192.168.0.24"));
    ui.Login->setText(QStringLiteral("root"));
    ui.Password->setText(QStringLiteral("secret"));
    ui.LinguaComboBox->addItem(QStringLiteral("english"));
    ui.LB_cartellaSettings->setText(QStringLiteral("/home/someon.../Box settings"));
    ui.SB_inviaSettings->setEnabled(true);
    ui.ST_version->setText(QStringLiteral("v3.0"));
}

} // namespace

// Exits with 2 for a missing argument, with 1 when the folder, the language file or a picture
// fails, and with 0 when all pictures were written.
int main(int argc, char **argv) {
    // Has to exist before the first widget. It also takes Qt's own options out of argc and argv,
    // so with "-platform offscreen out" the folder is still argv[1] below.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER [LANGUAGE-FILE]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString localeFile =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : bl::uitest::englishLocalePath();
    // Creates missing parent folders too and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    bl::LocaleTable texts;
    if (!texts.loadFile(localeFile)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(localeFile));
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Brimmerlode - v3.0"));
    MainWindowUi ui;
    // The widgets must exist before applyCaptions can give them their texts, and both come before
    // the window is shown.
    ui.setupUi(&window);
    bl::uitest::applyCaptions(&window, texts);
    window.show();
    QApplication::processEvents();

    // The start round has to come first, as nothing takes the sample contents out again.
    bool ok = shootPages(&window, ui, folder, QStringLiteral("start-"));
    fillSamples(ui, texts);
    ok &= shootPages(&window, ui, folder, QStringLiteral("busy-"));
    return ok ? 0 : 1;
}
