#pragma once
// A control's click handled the window's way: an error the handler throws is reported to the
// user (runGuarded), never lost in the message loop.
#include "core/Errors.h"
#include "core/UserPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <functional>

namespace bl {

inline void onClick(QAbstractButton *button, UserPrompts &prompts, std::function<void()> fn) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&prompts, fn = std::move(fn)] { runGuarded(prompts, fn); });
}

inline void onClick(QAction *action, UserPrompts &prompts, std::function<void()> fn) {
    QObject::connect(action, &QAction::triggered, action,
                     [&prompts, fn = std::move(fn)] { runGuarded(prompts, fn); });
}

} // namespace bl
