#pragma once
// Small text helpers that every part of the program uses.
#include <QString>

namespace bl {

inline const QString CR = QStringLiteral("\r");
inline const QString DQ = QStringLiteral("\"");

// The value of the first run of decimal digits in the text (never negative); ConversionError
// (core/Errors.h) for a text without digits or a number beyond the integer range.
int Clean_StrToInt(const QString &text);

// A text from the box or a file as a message may quote it: at most max characters (then "..."
// follows), control characters as "?".
QString Excerpt(const QString &text, qsizetype max = 60);

} // namespace bl
