#pragma once
// The errors the program raises for the platform's failures, and the guard that hands an
// escaping one to the default handler.
#include <QString>
#include <functional>
#include <stdexcept>

namespace bl {

// An unexpected error of the platform (a failed FTP command, a file error); the operation that
// meets it ends, its closing steps run, and the application's default handler shows the text.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Raised by Clean_StrToInt for a text without digits or a number beyond the integer range.
class ConversionError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

class UserPrompts;
// Runs an event handler; an exception that escapes it goes to the default handler.
void runGuarded(UserPrompts &prompts, const std::function<void()> &handler);

} // namespace bl
