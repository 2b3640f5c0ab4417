#include "multiboot/BootMenu.h"

#include <QList>
#include <QRegularExpression>

namespace bl {

namespace {

const QString kDefault = QStringLiteral("default_entry=");
const QString kSpacing = QStringLiteral("line_spacing=");
const QString kAlign = QStringLiteral("text_align=");
const QString kColor = QStringLiteral("menu_color=");
const QString kItems = QStringLiteral("menu_items=");

std::optional<int> decimal(const QString &text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

BootMenuParse ParseLcdmenuConf(const QByteArray &file, int previousTextAlign,
                               int previousMenuColor) {
    BootMenuParse result;
    std::optional<QString> defaultText, spacingText, alignText, colorText, itemsText;
    const QList<QByteArray> lines = file.split('\n');
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromLatin1(raw);
        if (line.startsWith(kDefault))
            defaultText = line.mid(kDefault.size());
        else if (line.startsWith(kSpacing))
            spacingText = line.mid(kSpacing.size());
        else if (line.startsWith(kAlign))
            alignText = line.mid(kAlign.size());
        else if (line.startsWith(kColor))
            colorText = line.mid(kColor.size());
        else if (line.startsWith(kItems))
            itemsText = line.mid(kItems.size());
    }
    const auto fail = [&result](const QString &why) {
        result.problem = why;
        return result;
    };
    if (!defaultText || !spacingText || !itemsText)
        return fail(QStringLiteral("a default_entry, line_spacing or menu_items line is missing"));
    const auto position = decimal(*defaultText);
    const auto count = decimal(*spacingText);
    if (!position || !count)
        return fail(QStringLiteral("default_entry or line_spacing is not a number"));
    BootMenu menu;
    menu.textAlign = previousTextAlign;
    menu.menuColor = previousMenuColor;
    if (alignText) {
        const auto v = decimal(*alignText);
        if (!v)
            return fail(QStringLiteral("text_align is not a number"));
        menu.textAlign = *v;
    }
    if (colorText) {
        const auto v = decimal(*colorText);
        if (!v)
            return fail(QStringLiteral("menu_color is not a number"));
        menu.menuColor = *v;
    }

    QStringList names = itemsText->split(QLatin1Char(','));
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast(); // the comma after the last name
    if (*count < 1 || names.size() != *count)
        return fail(QStringLiteral("line_spacing gives %1 entries, menu_items holds %2")
                        .arg(*count)
                        .arg(names.size()));
    if (*position < 0 || *position >= *count)
        return fail(QStringLiteral("default_entry %1 names no entry").arg(*position));

    menu.flashName = names[0];
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (names[i] == XFree86EntryName) {
            if (i != 1)
                return fail(QStringLiteral("the XFree86 entry is not the second entry"));
            menu.hasXFree86 = true;
        } else {
            menu.images << names[i];
        }
    }
    if (menu.hasXFree86)
        menu.defaultEntry = *position == 0 ? 0 : (*position == 1 ? -1 : *position - 1);
    else
        menu.defaultEntry = *position;
    result.menu = menu;
    return result;
}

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
    QByteArray first = file.left(file.indexOf('\n') < 0 ? file.size() : file.indexOf('\n'));
    if (first.endsWith('\r'))
        first.chop(1);
    if (!first.startsWith("name="))
        return std::nullopt;
    return QString::fromLatin1(first.mid(5));
}

int RunningEntryFor(const BootMenu &menu, const QString &runningName) {
    int found = RunningUnknownEntry;
    int matches = 0;
    if (menu.hasXFree86 && runningName == XFree86EntryName) {
        found = -1;
        ++matches;
    }
    for (qsizetype i = 0; i < menu.images.size(); ++i) {
        if (menu.images[i] == runningName) {
            found = static_cast<int>(i) + 1;
            ++matches;
        }
    }
    return matches == 1 ? found : RunningUnknownEntry;
}

std::optional<long long> DfAvailableKb(const QString &line, const QString &mountPoint) {
    const QStringList fields =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (fields.size() < 3 || fields.last() != mountPoint)
        return std::nullopt;
    qsizetype percent = -1;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].contains(QLatin1Char('%'))) {
            percent = i;
            break;
        }
    }
    if (percent < 1 || percent != fields.size() - 2)
        return std::nullopt;
    bool ok = false;
    const long long value = fields[percent - 1].toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

} // namespace bl
