#pragma once
// The validator of the Configure page's Login and Password fields.
#include <QValidator>

namespace bl {

// Keeps control characters out of the Login and Password fields, typed or pasted (a paste
// holding one is refused as a whole).
class LoginTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

} // namespace bl
