// libFuzzer target: the boot menu file. The input is read as lcdmenu.conf; whatever the reader
// accepts must be a sound menu (no name holds the list's separator or a line end, the XFree86
// entry stands only as itself, never as a disk image), and writing it and reading that back must
// give the very same menu, its text_align and menu_color written and read back as the first
// reading took them (0 where the input had none); the written file must read back to the same
// bytes when written again. A file the reader
// refuses comes with the reason.
#include "FuzzSupport.h"
#include "multiboot/BootMenu.h"

using namespace bl;
using bl::fuzz::check;

namespace {

const char *const kName = "fuzz_boot_menu";

QString describe(const BootMenu &m) {
    // One pass over the pattern: the names are the fuzz input and may hold "%3" themselves.
    return QStringLiteral("flash '%1' images [%2] xfree86 %3 default %4 align %5 color %6")
        .arg(m.flashName, m.images.join(QLatin1Char('|')), QString::number(m.hasXFree86),
             QString::number(m.defaultEntry), QString::number(m.textAlign),
             QString::number(m.menuColor));
}

bool same(const BootMenu &a, const BootMenu &b) {
    return a.flashName == b.flashName && a.images == b.images && a.hasXFree86 == b.hasXFree86 &&
           a.defaultEntry == b.defaultEntry && a.textAlign == b.textAlign &&
           a.menuColor == b.menuColor;
}

void checkSound(const BootMenu &m, const QString &where) {
    QStringList names = m.images;
    names << m.flashName;
    for (const QString &name : names)
        check(!name.contains(QLatin1Char(',')) && !name.contains(QLatin1Char('\n')), kName,
              where + QStringLiteral(": a name holds a separator: ") + describe(m));
    check(!m.images.contains(XFree86EntryName), kName,
          where + QStringLiteral(": the XFree86 entry stands as a disk image: ") + describe(m));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const BootMenuParse first = ParseLcdmenuConf(file);
    if (!first.menu) {
        check(!first.problem.isEmpty(), kName, QStringLiteral("refused without a reason"));
        return 0;
    }
    check(first.problem.isEmpty(), kName, QStringLiteral("read, yet with a problem"));
    const BootMenu &menu = *first.menu;
    checkSound(menu, QStringLiteral("read"));

    const QByteArray written = FormatLcdmenuConf(menu);
    const BootMenuParse again = ParseLcdmenuConf(written);
    check(again.menu.has_value(), kName,
          QStringLiteral("the written menu is refused (") + again.problem + QStringLiteral("): ") +
              describe(menu));
    check(again.defaultedKeys.isEmpty(), kName,
          QStringLiteral("the written menu lacks ") + again.defaultedKeys.join(QLatin1Char(' ')) +
              QStringLiteral(": ") + describe(menu));
    check(same(*again.menu, menu), kName,
          QStringLiteral("written and read back differs: ") + describe(menu) +
              QStringLiteral(" became ") + describe(*again.menu));
    check(FormatLcdmenuConf(*again.menu) == written, kName,
          QStringLiteral("writing the menu read back gives other bytes: ") + describe(menu));
    return 0;
}
