#pragma once
// Small helpers that every part of the program uses.
#include <QString>
#include <functional>
#include <stdexcept>

class QLabel;

namespace bl {

inline const QString CR = QStringLiteral("\r");
inline const QString DQ = QStringLiteral("\"");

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

// The value of the first run of decimal digits in the text (never negative).
int Clean_StrToInt(const QString &text);

class UserPrompts;
// Runs an event handler; an exception that escapes it goes to the default handler.
void runGuarded(UserPrompts &prompts, const std::function<void()> &handler);

} // namespace bl
