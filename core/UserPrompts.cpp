/*
 * Pairs a beep with a message box; the beep comes first because the box waits for the user.
 */
#include "core/UserPrompts.h"

namespace bl {

void warnWithBeep(UserPrompts &prompts, const QString &text) {
    prompts.beep(BeepKind::Warning);
    prompts.message(MsgKind::Warning, text);
}

void errorWithBeep(UserPrompts &prompts, const QString &text) {
    prompts.beep(BeepKind::Error);
    prompts.message(MsgKind::Error, text);
}

} // namespace bl
