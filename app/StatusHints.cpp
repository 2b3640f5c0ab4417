#include "app/StatusHints.h"
#include "core/LocaleTable.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <utility>

namespace bl {

StatusHints::StatusHints(QWidget &window, MainWindowUi &ui, const LocaleTable &texts,
                         std::function<QString()> mediumName)
    : QObject(&window), ui(ui), texts_(texts), MediumName(std::move(mediumName)) {
    install(window);
}

QString StatusHints::GetStr(int number) const {
    return texts_.GetStr(number);
}

void StatusHints::install(QWidget &window) {
    const auto text = [this](int n) { return [this, n] { return GetStr(n); }; };
    const std::pair<QWidget *, std::function<QString()>> hints[] = {
        {ui.SB_Flash, text(7)},
        {ui.SB_Multiboot, text(8)},
        {ui.SB_configure, text(9)},
        {ui.AboutPanel, text(10)},
        {ui.DragDropPanel1, text(26)},
        {ui.LB_recent, text(27)},
        {ui.SB_flashBackup, text(251)},
        {ui.SBrimuovi, text(153)},
        {ui.SBrinomina, text(154)},
        {ui.DragDropPanel2, text(155)},
        {ui.LB_img,
         [this] {
             if (ui.LB_img->count() == 0)
                 return GetStr(157);
             return GetStr(156) + QStringLiteral(" ") + MediumName() + QStringLiteral(".");
         }},
        {ui.LB_inflash, [this] { return GetStr(ui.LB_inflash->count() == 0 ? 159 : 158); }},
        {ui.SBboot, text(160)},
        {ui.MB_RefreshSB, text(161)},
        {ui.SB_imageSize, text(216)},
        {ui.SBbackup, text(217)},
    };
    for (const auto &[widget, hint] : hints) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
        hints_.insert(widget, hint);
        // List boxes receive their mouse moves on their viewport.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget)) {
            area->viewport()->setMouseTracking(true);
            area->viewport()->installEventFilter(this);
            hints_.insert(area->viewport(), hint);
        }
    }
    for (QWidget *w : {&window, ui.TabSheet1, ui.TabSheet3, static_cast<QWidget *>(ui.ButtonPanel1),
                       static_cast<QWidget *>(ui.LBL_butt1), static_cast<QWidget *>(ui.LBL_butt2),
                       static_cast<QWidget *>(ui.LBL_butt3), ui.TabSheet2, ui.TabSheet5}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
        hintClearers_.insert(w);
    }
}

void StatusHints::showHintUnderMouse() {
    for (QWidget *w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
        if (auto it = hints_.find(w); it != hints_.end()) {
            ui.HelpLabel->setText(it.value()());
            return;
        }
        if (w->isWindow())
            break;
    }
    ui.HelpLabel->clear();
}

bool StatusHints::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseMove) {
        // A move that a child did not take travels up to its parents: only a move over the
        // background of a clearing widget itself clears the line, so a control without a hint
        // of its own leaves the last hint standing.
        if (auto it = hints_.find(watched); it != hints_.end()) {
            ui.HelpLabel->setText(it.value()());
        } else if (hintClearers_.contains(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            const auto *move = static_cast<QMouseEvent *>(event);
            if (!widget->childAt(move->position().toPoint()))
                ui.HelpLabel->clear();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bl
