/*
 * Runs a handler and reports a std::exception that escapes it; other thrown types pass through.
 */
#include "core/Errors.h"
#include "core/UserPrompts.h"

namespace bl {

void runGuarded(UserPrompts &prompts, const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &e) {
        prompts.reportException(QString::fromUtf8(e.what()));
    }
}

} // namespace bl
