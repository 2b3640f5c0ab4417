/*
 * A framed panel that turns drops into callbacks, separating drags from inside the program, which
 * have a source(), from desktop files, which have none. Qt asks on enter and move whether a drop
 * is welcome, then dropEvent hands it to OnDragDrop or, file by file, through deliverDrop(). An
 * inactive panel refuses everything.
 */
#include "widgets/TDragDropPanel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace bl {

TDragDropPanel::TDragDropPanel(QWidget *parent) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setMouseTracking(true);
    setActive(false);
}

void TDragDropPanel::setActive(bool active) {
    active_ = active;
    setAcceptDrops(active);
}

void TDragDropPanel::setCaption(const QString &caption) {
    caption_ = caption;
    update();
}

// Keeps local files only; a dropped web link gives an empty list, and dragEnterEvent then refuses
// the drag.
static QStringList localFiles(const QMimeData *mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

void TDragDropPanel::dragEnterEvent(QDragEnterEvent *event) {
    if (!active_)
        return event->ignore();
    const QPoint p = event->position().toPoint();
    if (event->source()) { // a drag from inside the program
        if (OnDragOver && OnDragOver(this, event->source(), p.x(), p.y()))
            return event->acceptProposedAction();
        return event->ignore();
    }
    if (!localFiles(event->mimeData()).isEmpty())
        return event->acceptProposedAction();
    event->ignore();
}

void TDragDropPanel::dragMoveEvent(QDragMoveEvent *event) {
    if (!active_)
        return event->ignore();
    if (event->source()) {
        const QPoint p = event->position().toPoint();
        if (OnDragOver && OnDragOver(this, event->source(), p.x(), p.y()))
            return event->acceptProposedAction();
        return event->ignore();
    }
    // The files were already checked on entering, so they are not examined again at each move.
    event->acceptProposedAction();
}

void TDragDropPanel::dropEvent(QDropEvent *event) {
    if (!active_)
        return event->ignore();
    const QPoint p = event->position().toPoint();
    // Accepted before the handlers run, so their outcome does not change the answer to the drag's
    // source.
    event->acceptProposedAction();
    if (event->source()) {
        if (OnDragDrop)
            OnDragDrop(this, event->source(), p.x(), p.y());
        return;
    }
    deliverDrop(p, localFiles(event->mimeData()));
}

void TDragDropPanel::deliverDrop(const QPoint &point, const QStringList &files) {
    // Tested here too, since this method is public and can be called without a drop event.
    if (!active_ || !OnFileDropped)
        return;
    for (const QString &file : files) {
        // If the handler throws on the second of three files, the first stays delivered and the
        // third is dropped. Only std::exception is caught.
        try {
            OnFileDropped(this, point.x(), point.y(), file.left(MaxNameLength));
        } catch (const std::exception &e) {
            if (OnHandlerError)
                OnHandlerError(QString::fromUtf8(e.what()));
            return; // the rest of this drop is not delivered
        }
    }
}

void TDragDropPanel::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect().adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap,
                     caption_);
}

void TDragDropPanel::mouseMoveEvent(QMouseEvent *event) {
    emit mouseMoved();
    QFrame::mouseMoveEvent(event);
}

} // namespace bl
