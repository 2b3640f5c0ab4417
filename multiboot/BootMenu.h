#pragma once
// The boot menu file of the multiboot medium, <medium>/tools/lcdmenu.conf, as plain data: reading
// it, writing it, and the first line of an image folder's Image.info. Nothing here talks to the
// box; MultibootState does.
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
    QString flashName; // entry 0 (empty when the file names no entry at all)
    bool hasFlashEntry = true;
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
    // Set when the menu was read but writing it back would change what the file says (names cut,
    // entries that line_spacing counts but menu_items lacks, an XFree86 entry out of its place, a
    // default that names no entry, text after a number, lines the writer does not write): the
    // reasons, joined by "; ". Such a file is shown but must not be written over.
    QString rewriteProblem;
    // The layout keys ("text_align", "menu_color") the file lacks: the menu holds the default 0
    // for each, which a write puts into the file.
    QStringList defaultedKeys;
};

// The limits of a boot menu as it is read: a name, and the text after "menu_items=".
inline constexpr int MaxMenuNameLength = 29;
inline constexpr int MaxMenuItemsLength = 599;
// The largest lcdmenu.conf that is read: a menu of a few short lines takes far less.
inline constexpr qint64 MaxBootMenuBytes = 256 * 1024;

// Reads lcdmenu.conf. Keys count only at the start of a line; a number is the decimal integer at
// the start of its value (blanks before it allowed). line_spacing gives how many names are taken
// from menu_items (the text up to each comma; a last name without its comma counts); fewer names
// yield only the names there are, and without a line_spacing every name is taken. Names are cut to
// 29 characters, the menu text to 599. Every XFree86 entry after the first name counts as the
// XFree86 entry, wherever it stands; the default's file position is mapped past it. Every value
// comes from this file: a missing text_align or menu_color is 0 (defaultedKeys names it), a
// missing default_entry gives the flash image. Only a value that does not start with a number
// makes the file unreadable (problem).
BootMenuParse ParseLcdmenuConf(const QByteArray &file);

// Writes lcdmenu.conf in the form above from entry numbers (turned into file positions here).
QByteArray FormatLcdmenuConf(const BootMenu &menu);

// The image name in the first line of an Image.info file ("name=" + name); none when the first
// line does not start with "name=". A CR before the LF is dropped.
std::optional<QString> ImageInfoName(const QByteArray &file);
// What an Image.info says about its image, as the running image is found: its name, or for a
// first line of another form that line after a line feed (no name holds one).
QString ImageInfoIdentity(const QByteArray &file);

// The entry number of the running disk image: the only entry (disk image, or the XFree86 entry)
// whose name equals runningName exactly. RunningUnknownEntry when none or several match. The
// flash entry never matches: a /Image.info means a disk image runs.
inline constexpr int RunningUnknownEntry = -2;
int RunningEntryFor(const BootMenu &menu, const QString &runningName);

} // namespace bl
