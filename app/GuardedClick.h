#pragma once
// A control's click handled the window's way: an error the handler throws is reported to the
// user (runGuarded), never lost in the message loop; and the handler runs as the window's one
// operation (OperationScope): a click or key that reaches the window while it runs starts
// nothing, neither at once nor after it.
#include "core/Errors.h"
#include "core/UserPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace bl {

// Marks the time a handler of the window runs. The operations with the box run inline in their
// handlers and let the message loop run while they wait; OperationInputFilter drops the input
// that the window receives meanwhile. Input that waited in the queue (a second click of a
// double-click, a key pressed while a transfer blocked) is delivered, and so dropped, before the
// scope ends.
class OperationScope {
public:
    OperationScope() { ++depth_; }
    ~OperationScope() {
        try {
            // Two passes: what the first delivers may post more.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        } catch (...) {
        }
        --depth_;
    }
    OperationScope(const OperationScope &) = delete;
    OperationScope &operator=(const OperationScope &) = delete;

    // Whether a handler of the window is running.
    static bool running() { return depth_ > 0; }

private:
    static inline int depth_ = 0;
};

// While an operation runs, the mouse, keyboard and drop input that reaches the controls of one
// window is dropped. Windows of their own (the operation's dialogs, message boxes, the terminal)
// keep theirs. Installed on the application; a child of the window it guards.
class OperationInputFilter : public QObject {
public:
    explicit OperationInputFilter(QWidget *window) : QObject(window), window_(window) {}

    static bool isInput(QEvent::Type type) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (OperationScope::running() && isInput(event->type()) && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == window_.data())
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> window_;
};

inline void runOperation(UserPrompts &prompts, const std::function<void()> &fn) {
    OperationScope scope;
    runGuarded(prompts, fn);
}

inline void onClick(QAbstractButton *button, UserPrompts &prompts, std::function<void()> fn) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&prompts, fn = std::move(fn)] { runOperation(prompts, fn); });
}

inline void onClick(QAction *action, UserPrompts &prompts, std::function<void()> fn) {
    QObject::connect(action, &QAction::triggered, action,
                     [&prompts, fn = std::move(fn)] { runOperation(prompts, fn); });
}

} // namespace bl
