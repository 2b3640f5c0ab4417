#pragma once
// A panel that accepts files dropped from the desktop and hands each one to its owner, in order,
// one event per file, all with the drop point. Drags started inside the program (entries of the
// recent-image list) arrive through OnDragOver / OnDragDrop instead.
#include <QFrame>
#include <functional>

namespace bl {

class TDragDropPanel : public QFrame {
    Q_OBJECT
public:
    using TFileDroppedEvent =
        std::function<void(QObject *sender, int x, int y, const QString &filename)>;
    using DragOverEvent = std::function<bool(QObject *sender, QObject *source, int x, int y)>;
    using DragDropEvent = std::function<void(QObject *sender, QObject *source, int x, int y)>;
    using ErrorHandler = std::function<void(const QString &text)>;

    static constexpr int MaxNameLength = 255;

    explicit TDragDropPanel(QWidget *parent = nullptr);

    bool Active() const { return active_; }
    void setActive(bool active);

    QString caption() const { return caption_; }
    void setCaption(const QString &caption);

    TFileDroppedEvent OnFileDropped;
    DragOverEvent OnDragOver;
    DragDropEvent OnDragDrop;
    // Where an exception raised by OnFileDropped goes (the application's default handler).
    ErrorHandler OnHandlerError;

    // Delivers one drop of desktop files, as a drop event does: one OnFileDropped per file, each
    // name cut to 255 characters; an exception in the handler ends the loop.
    void deliverDrop(const QPoint &point, const QStringList &files);

signals:
    void mouseMoved();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool active_ = false;
    QString caption_;
};

} // namespace bl
