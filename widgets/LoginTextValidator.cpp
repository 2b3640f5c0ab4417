/*
 * Answers Acceptable or Invalid for the whole text, as LoginTextAllowed decides.
 */
#include "widgets/LoginTextValidator.h"

#include "core/ConnectionSettings.h"

namespace bl {

QValidator::State LoginTextValidator::validate(QString &input, int &) const {
    return LoginTextAllowed(input) ? Acceptable : Invalid;
}

} // namespace bl
