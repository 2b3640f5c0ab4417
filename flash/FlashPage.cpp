/*
 * Keeps the Flash page's widgets in line with the settings options, two timers and the
 * recent-image list. SB_FlashClick works steps 1 and 7 out afresh on each call, so it can be
 * repeated whenever an option changes. The timers are only wired up here; the flash run starts
 * them. The drop and open-folder handlers use the list's current row as an index into
 * RecentImages, so both must keep the same order.
 */
#include "flash/FlashPage.h"
#include "core/SectionBase.h"
#include "core/SettingsFolders.h"
#include "core/TextHelpers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>

namespace bl {

namespace {
// Works on copies of the label's palette and font, so its other colours and font settings stay.
// Bold is cleared too, which undoes the mark of a running step.
void setLook(QLabel *label, const QColor &colour, bool italic) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    QFont f = label->font();
    f.setItalic(italic);
    f.setBold(false);
    label->setFont(f);
}
const QColor Black(0, 0, 0);
const QColor Grey(128, 128, 128);
} // namespace

FlashPage::FlashPage(FlashPageControls controls, const SettingsFolders &settings,
                     RecentImageList &recent, const LocaleTable &texts, UserPrompts &prompts,
                     std::function<void()> showPage)
    : showPage(std::move(showPage)), c_(controls), settings_(settings), recent_(recent),
      texts_(texts), prompts_(prompts) {
    // Needs this->, because the parameter of the same name has already been moved from.
    requireHook(this->showPage, "showPage");
    Timer1.setInterval(1000);
    flashtimer.setInterval(500);
    QObject::connect(&Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
    QObject::connect(&flashtimer, &QTimer::timeout, [this] { flashtimerTimer(); });
}

void FlashPage::SetPercento(int percent) {
    if (percent > 100)
        percent = 100;
    c_.Lab_percento->setText(QString::number(percent) + QStringLiteral(" %"));
    // QProgressBar ignores a value outside its range, so a percent below the minimum is raised to
    // it.
    c_.PBar_percento->setValue(std::max(percent, c_.PBar_percento->minimum()));
    // Lets the new figure be painted during a long operation; other handlers can run inside this
    // call.
    QCoreApplication::processEvents();
}

void FlashPage::SB_FlashClick() {
    showPage();
    QLabel *step1 = c_.LBL_step[1];
    QLabel *step7 = c_.LBL_step[7];
    if (settings_.UseProgramSettingsDir) {
        step7->setText(texts_.GetStr(21));
        c_.LBL_step_7B->hide();
        setLook(step1, Black, false);
        step1->setText(texts_.GetStr(24));
    } else {
        step7->setText(texts_.GetStr(23));
        c_.LBL_step_7B->setText(DQ + c_.LBL_settingspath->text() + DQ);
        c_.LBL_step_7B->show();
        setLook(step1, Grey, true);
        step1->setText(texts_.GetStr(25));
    }
    // Must come after the folder choice above: with the box unchecked, this block overwrites the
    // texts and looks just set for steps 1 and 7.
    if (c_.CopiaSettingsCheckBox->isChecked()) {
        c_.SB_SETTINGS1->setEnabled(true);
        c_.SB_SETTINGS2->setEnabled(true);
        c_.TimerLbox->setEnabled(true);
        setLook(step7, Black, false);
        c_.settingpanel->setVisible(c_.SB_SETTINGS2->isChecked());
    } else {
        c_.SB_SETTINGS1->setEnabled(false);
        c_.SB_SETTINGS2->setEnabled(false);
        c_.TimerLbox->setEnabled(false);
        c_.settingpanel->hide();
        setLook(step1, Grey, true);
        step1->setText(texts_.GetStr(25));
        setLook(step7, Grey, true);
        step7->setText(texts_.GetStr(22));
        c_.LBL_step_7B->clear();
    }
    // Comes last, since the positions depend on the final texts.
    placeSideLabels();
}

void FlashPage::placeSideLabels() {
    for (QLabel *l : {c_.LBL_step[2], c_.LBL_step[7], c_.LBL_step_2B, c_.LBL_step_7B})
        l->adjustSize(); // labels size themselves to their text
    // Uses the width just adjusted: a label at x 10, 80 wide, puts its side label at 94.
    c_.LBL_step_2B->move(c_.LBL_step[2]->x() + c_.LBL_step[2]->width() + 4, c_.LBL_step_2B->y());
    c_.LBL_step_7B->move(c_.LBL_step[7]->x() + c_.LBL_step[7]->width() + 6, c_.LBL_step_7B->y());
}

void FlashPage::flashtimerTimer() {
    c_.LB_flash->setVisible(!c_.LB_flash->isVisible());
}

void FlashPage::stopBlinking() {
    // The line ends shown: showing it at once is what waiting for its visible phase would give,
    // without running the message loop (this is also called while a run is being unwound).
    flashtimer.stop();
    c_.LB_flash->show();
}

bool FlashPage::DragDropPanel1DragOver(QObject *source) const {
    // The drag may name the list itself or a direct child, such as its viewport; a null source
    // gives false.
    return source == c_.LB_recent || (source && source->parent() == c_.LB_recent);
}

void FlashPage::DragDropPanel1DragDrop() {
    const int index = c_.LB_recent->currentRow();
    // The current row can be unselected in Qt, so both are required, and the bounds check protects
    // at().
    if (index < 0 || index >= recent_.RecentImages.size() || !c_.LB_recent->currentItem() ||
        !c_.LB_recent->currentItem()->isSelected())
        return;
    // The hook stays empty until the window sets it, and calling an empty std::function throws.
    if (DragDropPanel1FileDropped)
        DragDropPanel1FileDropped(nullptr, 0, 0, recent_.RecentImages.at(index));
}

void FlashPage::LB_recentMouseDown(Qt::MouseButton button, const QPoint &globalPos) {
    // Without a selected row the menu's delete entry would have nothing to act on.
    if (button != Qt::RightButton || c_.LB_recent->count() == 0 ||
        c_.LB_recent->selectedItems().isEmpty())
        return;
    c_.Popup_Recent->popup(globalPos);
}

void FlashPage::Cancella1Click() {
    const auto selected = c_.LB_recent->selectedItems();
    if (selected.isEmpty())
        return;
    // The entry is identified by its text here, not by its row number.
    recent_.FirmRecenti(selected.first()->text(), false);
}

void FlashPage::Aprilacartelladiorigine1Click() {
    const int index = c_.LB_recent->currentRow();
    if (index < 0 || index >= recent_.RecentImages.size())
        return;
    // The folder of the image, handed to the desktop's file manager; the result is not looked at.
    prompts_.openWithShell(QFileInfo(recent_.RecentImages.at(index)).absolutePath() +
                           QDir::separator());
}

} // namespace bl
