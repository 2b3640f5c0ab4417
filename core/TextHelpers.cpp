/*
 * Pulls a number out of surrounding words and shortens foreign text for messages.
 */
#include "core/TextHelpers.h"
#include "core/Errors.h"

#include <limits>

namespace bl {

int Clean_StrToInt(const QString &text) {
    // A minus sign is skipped like any other non-digit: "ab-12x7" gives 12.
    qsizetype i = 0;
    while (i < text.size() && !(text[i] >= u'0' && text[i] <= u'9'))
        ++i;
    if (i == text.size())
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    long long value = 0;
    const qsizetype start = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Checked after each digit, so the long long cannot overflow: 2147483648 throws at its
        // tenth digit.
        if (value > std::numeric_limits<int>::max())
            throw ConversionError(
                QStringLiteral("'%1' is not a valid integer value").arg(text.mid(start)));
    }
    return static_cast<int>(value);
}

QString Excerpt(const QString &text, qsizetype max) {
    QString out = text.left(max);
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    // Tests the uncut text: 61 characters become 60 plus the dots.
    if (text.size() > max)
        out += QStringLiteral("...");
    return out;
}

} // namespace bl
