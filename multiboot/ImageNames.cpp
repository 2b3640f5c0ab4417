/*
 * Keeps image names within what the boot menu can store: one function blanks out separator
 * characters, the other returns the first reason against a name, or an empty string. Neither calls
 * the other, so a caller that wants both filters first and checks the result.
 */
#include "multiboot/ImageNames.h"
#include "multiboot/BootMenu.h"

namespace bl {

QString CheckString(const QString &Text) {
    QString result = Text;
    for (QChar &c : result) {
        if (c == u',' || c == u'/' || c == u':' || c == u'\\' || c == u'_')
            c = u' ';
    }
    return result;
}

QString ImageNameProblem(const QString &name) {
    // An empty entry in the boot menu is one nobody can see or choose.
    if (name.trimmed().isEmpty())
        return QStringLiteral("An image name cannot be empty.");
    if (name == XFree86EntryName)
        return QStringLiteral("\"XFree86\" is the name of the boot menu's own entry.");
    for (const QChar c : name) {
        if (c == u',' || c == u'=')
            return QStringLiteral("An image name cannot hold \",\" or \"=\".");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
            (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            return QStringLiteral("An image name cannot hold control characters.");
        // Code units are tested here, so a character stored as a surrogate pair is refused at its
        // first half.
        if (c.unicode() > 0xff)
            return QStringLiteral("An image name can hold only Latin-1 characters.");
    }
    return QString();
}

} // namespace bl
