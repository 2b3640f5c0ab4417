/*
 * Turns the bytes of lcdmenu.conf into a BootMenu and back, and finds which menu entry a running
 * image's name belongs to. Parsing runs in stages: the lines are sorted by key, the numbers are
 * read, the menu text is cut into names, and the default's file position is mapped to an entry
 * number. Every stage reports what a rewrite would lose through one shared callback, so a menu can
 * be read and still carry a rewriteProblem. Nothing is kept between calls.
 */
#include "multiboot/BootMenu.h"
#include "core/TextHelpers.h"

#include <QList>
#include <QRegularExpression>
#include <functional>

namespace bl {

namespace {

const QString kDefault = QStringLiteral("default_entry=");
const QString kSpacing = QStringLiteral("line_spacing=");
const QString kAlign = QStringLiteral("text_align=");
const QString kColor = QStringLiteral("menu_color=");
const QString kItems = QStringLiteral("menu_items=");

// The decimal integer at the start of a value, blanks before it allowed; exact is cleared when
// the value holds anything else than the number as the writer writes it.
// Notes why a rewrite of the file would lose something.
using Keep = std::function<void(const QString &why)>;

// A number too large for int gives no value, just like text without digits, so the caller treats
// both as unreadable. The flag exact is touched only on success and must be preset by the caller.
std::optional<int> leadingDecimal(const QString &text, bool &exact) {
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = m.captured(1).toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    // The value is compared with its own plain rendering: "3" is exact, while "03", "+3", " 3" and
    // "3 x" all yield 3 but are not.
    exact = text == QString::number(value);
    return value;
}

// The lines: each known key's value (the last one when a key comes more than once).
void readLines(const QByteArray &file, const QString *const (&keys)[5],
               std::optional<QString> (&values)[5], const Keep &keep) {
    const QList<QByteArray> lines = file.split('\n');
    for (QByteArray raw : lines) {
        // One CR is dropped, so the number in a CRLF file still compares as exact.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromLatin1(raw);
        bool known = false;
        // No key is the start of another, so at most one of the five matches a line.
        for (int k = 0; k < 5; ++k) {
            if (!line.startsWith(*keys[k]))
                continue;
            known = true;
            if (values[k])
                keep(QStringLiteral("it holds %1 more than once").arg(keys[k]->chopped(1)));
            values[k] = line.mid(keys[k]->size());
        }
        // Blank lines pass without a reason; the LF at the end of a file also leaves an empty last
        // piece here.
        if (!known && !line.trimmed().isEmpty())
            keep(QStringLiteral("it holds lines that are not written back (\"%1\")")
                     .arg(Excerpt(line)));
    }
}

// The names: as many as line_spacing gives (count), each the text up to the next comma, never
// past the end of the menu text.
QStringList menuNames(const std::optional<QString> &value, const std::optional<int> &count,
                      const Keep &keep) {
    QString items = value.value_or(QString());
    if (!value)
        keep(QStringLiteral("menu_items is missing"));
    if (items.size() > MaxMenuItemsLength) {
        // The cut comes before the split, so the last name may be shortened or lost by it.
        items.truncate(MaxMenuItemsLength);
        keep(QStringLiteral("the menu text is longer than %1 characters").arg(MaxMenuItemsLength));
    }
    QStringList names;
    qsizetype at = 0;
    // A comma at the very end opens no further name: "a,b," gives "a" and "b", then at is 4, the
    // size of the text. Two commas in a row do give an empty name. A count of 0 or less takes no
    // name at all.
    while (at < items.size() && (!count || names.size() < *count)) {
        const qsizetype comma = items.indexOf(QLatin1Char(','), at);
        const qsizetype end = comma < 0 ? items.size() : comma;
        names << items.mid(at, end - at);
        // Without a last comma this lands one past the end, which both the loop and the leftover
        // test below treat as finished.
        at = end + 1;
    }
    if (count && names.size() < *count)
        keep(QStringLiteral("line_spacing gives %1 entries, menu_items holds %2")
                 .arg(*count)
                 .arg(names.size()));
    else if (count && at < items.size())
        keep(QStringLiteral("menu_items holds more than the %1 entries line_spacing gives")
                 .arg(*count));
    // Names are shortened only after the split, so the count and the comma positions are not
    // affected.
    for (QString &name : names) {
        if (name.size() > MaxMenuNameLength) {
            name.truncate(MaxMenuNameLength);
            keep(QStringLiteral("a name is longer than %1 characters").arg(MaxMenuNameLength));
        }
    }
    return names;
}

} // namespace

BootMenuParse ParseLcdmenuConf(const QByteArray &file) {
    BootMenuParse result;
    QStringList lossy;
    // A reason is kept once, however often it comes up, in the order of first appearance.
    const auto keep = [&lossy](const QString &why) {
        if (!lossy.contains(why))
            lossy << why;
    };
    const QString *keys[] = {&kDefault, &kSpacing, &kAlign, &kColor, &kItems};
    std::optional<QString> values[5];
    readLines(file, keys, values, keep);

    // The numbers. Only a value that does not start with a number cannot be read at all.
    std::optional<int> numbers[4];
    // The fifth key holds text and is left out. The first unreadable number ends the parse with no
    // menu, and the reasons collected so far are dropped with it.
    for (int k = 0; k < 4; ++k) {
        if (!values[k])
            continue;
        bool exact = true;
        numbers[k] = leadingDecimal(*values[k], exact);
        if (!numbers[k]) {
            result.problem = QStringLiteral("%1 is not a number").arg(keys[k]->chopped(1));
            return result;
        }
        if (!exact)
            keep(QStringLiteral("%1 holds more than its number (\"%2\")")
                     .arg(keys[k]->chopped(1), Excerpt(*values[k])));
    }
    const std::optional<int> position = numbers[0];
    const std::optional<int> count = numbers[1];
    if (!position)
        keep(QStringLiteral("default_entry is missing"));
    if (!count)
        keep(QStringLiteral("line_spacing is missing"));

    const QStringList names = menuNames(values[4], count, keep);

    BootMenu menu;
    // The layout values of this file only: what an earlier file held says nothing about it.
    menu.textAlign = numbers[2].value_or(0);
    menu.menuColor = numbers[3].value_or(0);
    // Indexes 2 and 3 are text_align and menu_color, by the order of the keys array.
    for (int k = 2; k < 4; ++k)
        if (!numbers[k])
            result.defaultedKeys << keys[k]->chopped(1);
    QList<int> xfreePositions;
    if (names.isEmpty()) {
        menu.hasFlashEntry = false;
        keep(QStringLiteral("menu_items names no entry"));
    } else {
        menu.flashName = names[0];
    }
    // Position 0 is skipped, so a first name "XFree86" stays the flash image's name.
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (names[i] == XFree86EntryName)
            xfreePositions << static_cast<int>(i);
        else
            menu.images << names[i];
    }
    menu.hasXFree86 = !xfreePositions.isEmpty();
    // The writer can place a single XFree86 entry at position 1 and nowhere else.
    if (xfreePositions.size() > 1 || (menu.hasXFree86 && xfreePositions[0] != 1))
        keep(QStringLiteral("the XFree86 entry is not the second entry"));

    // The default's file position as an entry number: the XFree86 entry is -1, the entries
    // behind it move up by one for each XFree86 entry in front of them.
    const int p = position.value_or(0);
    // A position outside the names is still mapped below; the reason recorded here is what marks
    // it.
    if (p < 0 || p >= names.size())
        keep(QStringLiteral("default_entry %1 names no entry").arg(p));
    if (xfreePositions.contains(p)) {
        menu.defaultEntry = -1;
    } else {
        int before = 0;
        // With the names flash, XFree86, A, B, position 3 has one XFree86 entry before it and
        // becomes entry 2, which is B. Position 1 is the XFree86 entry itself and has become -1
        // above.
        for (int x : xfreePositions)
            before += x < p ? 1 : 0;
        menu.defaultEntry = p - before;
    }
    result.menu = menu;
    result.rewriteProblem = lossy.join(QStringLiteral("; "));
    return result;
}

// The reverse of the mapping in ParseLcdmenuConf. With an XFree86 entry and the images A and B,
// entry 2 goes out as position 3, -1 as 1, and 0 stays 0; the count is entryCount() 3 plus 1, so
// 4.
QByteArray FormatLcdmenuConf(const BootMenu &menu) {
    int position = menu.defaultEntry;
    int count = menu.entryCount();
    if (menu.hasXFree86) {
        if (position > 0)
            ++position;
        else if (position == -1)
            position = 1;
        ++count;
    }
    QString items = menu.flashName + QLatin1Char(',');
    if (menu.hasXFree86)
        items += XFree86EntryName + QLatin1Char(',');
    for (const QString &name : menu.images)
        items += name + QLatin1Char(',');
    QByteArray out;
    out += "default_entry=" + QByteArray::number(position) + '\n';
    out += "line_spacing=" + QByteArray::number(count) + '\n';
    out += "menu_items=" + items.toLatin1() + '\n';
    out += "text_align=" + QByteArray::number(menu.textAlign) + '\n';
    out += "menu_color=" + QByteArray::number(menu.menuColor) + '\n';
    return out;
}

std::optional<QString> ImageInfoName(const QByteArray &file) {
    // Without an LF the whole file is the first line.
    QByteArray first = file.left(file.indexOf('\n') < 0 ? file.size() : file.indexOf('\n'));
    if (first.endsWith('\r'))
        first.chop(1);
    if (!first.startsWith("name="))
        return std::nullopt;
    // A line that is just "name=" gives an empty name, which is not the same as no name.
    return QString::fromLatin1(first.mid(5));
}

QString ImageInfoIdentity(const QByteArray &file) {
    if (const std::optional<QString> name = ImageInfoName(file))
        return *name;
    const qsizetype lf = file.indexOf('\n');
    // The leading line feed keeps such an identity from ever equalling a real name. A CR at the
    // end of the line stays in it.
    return QStringLiteral("\n") + QString::fromLatin1(file.left(lf < 0 ? file.size() : lf));
}

// Counts the matches instead of stopping at the first: with two images called "A", a running "A"
// cannot be told apart and the result is RunningUnknownEntry.
int RunningEntryFor(const BootMenu &menu, const QString &runningName) {
    int found = RunningUnknownEntry;
    int matches = 0;
    if (menu.hasXFree86 && runningName == XFree86EntryName) {
        found = -1;
        ++matches;
    }
    for (qsizetype i = 0; i < menu.images.size(); ++i) {
        if (menu.images[i] == runningName) {
            // Index 0 of images is entry 1, since entry 0 is the flash image.
            found = static_cast<int>(i) + 1;
            ++matches;
        }
    }
    return matches == 1 ? found : RunningUnknownEntry;
}

} // namespace bl
