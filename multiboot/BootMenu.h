#pragma once
// The boot menu file of the multiboot medium, <medium>/tools/lcdmenu.conf, as plain data: reading
// it, writing it, and the two small texts the section reads from the box (the first line of
// Image.info and a line of df). Nothing here talks to the box; MultibootState does.
//
// The file, LF line ends, bytes taken as Latin-1 so that every byte survives a round trip:
//     default_entry=<file position of the default entry>
//     line_spacing=<number of entries in the file, XFree86 included>
//     menu_items=<name>,<name>,...,        (every name followed by a comma)
//     text_align=<n>
//     menu_color=<n>
// File position 0 is the flash image; with an XFree86 entry it stands at file position 1 and disk
// image k at k + 1, otherwise disk image k at k. Entry numbers (what the lists show): 0 the flash
// image, k the disk image in folder k - 1, -1 the XFree86 entry.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace bl {

// The name of the boot menu's XFree86 entry (never an image's name).
inline const QString XFree86EntryName = QStringLiteral("XFree86");

struct BootMenu {
    QString flashName;  // entry 0
    QStringList images; // disk images, in folder order
    bool hasXFree86 = false;
    int defaultEntry = 0; // entry number (-1 the XFree86 entry)
    int textAlign = 0;
    int menuColor = 0;

    // The flash image plus the disk images (the XFree86 entry not counted).
    int entryCount() const { return static_cast<int>(images.size()) + 1; }
};

struct BootMenuParse {
    std::optional<BootMenu> menu; // set when the file could be read
    QString problem;              // why it could not (for the message), else empty
};

// Reads lcdmenu.conf. Keys count only at the start of a line. default_entry, line_spacing and
// menu_items must be there, their numbers decimal; line_spacing must give exactly the number of
// names of menu_items (a last name without its comma counts); an XFree86 entry may stand only at
// file position 1; the default must name an existing entry. Otherwise the file is not understood
// and must not be written over. A missing text_align or menu_color keeps the value passed in.
BootMenuParse ParseLcdmenuConf(const QByteArray &file, int previousTextAlign = 0,
                               int previousMenuColor = 0);

// Writes lcdmenu.conf in the form above from entry numbers (turned into file positions here).
QByteArray FormatLcdmenuConf(const BootMenu &menu);

// The image name in the first line of an Image.info file ("name=" + name); none when the first
// line does not start with "name=". A CR before the LF is dropped.
std::optional<QString> ImageInfoName(const QByteArray &file);

// The entry number of the running disk image: the only entry (disk image, or the XFree86 entry)
// whose name equals runningName exactly. RunningUnknownEntry when none or several match. The
// flash entry never matches: a /Image.info means a disk image runs.
inline constexpr int RunningUnknownEntry = -2;
int RunningEntryFor(const BootMenu &menu, const QString &runningName);

// The Available field of a df line whose mount-point field (the last one) is exactly mountPoint:
// the field in front of the use percentage (the first field holding "%"). None for any other line
// or a field that is not a whole number.
std::optional<long long> DfAvailableKb(const QString &line, const QString &mountPoint);

} // namespace bl
