#pragma once
// Image names: the filter applied to every typed name, and the check every name passes before it
// goes into lcdmenu.conf or an Image.info (typed names and names restored from a backup alike).
#include <QString>

namespace bl {

// The text with every "," "/" ":" "\" and "_" replaced by a blank; the length is unchanged.
QString CheckString(const QString &Text);

// Why a name cannot be stored in the boot menu, or empty when it can: no name at all (empty or
// only blanks, as a name of separators becomes), a comma or "=" (they would
// split the menu_items line), a control character (a line break would end it), a character beyond
// Latin-1 (the file holds one byte per character), or the menu's own entry name "XFree86".
// Shell characters (' " $ ` ; & | and the like) are fine: names never reach the shell unquoted.
QString ImageNameProblem(const QString &name);
inline bool IsStorableImageName(const QString &name) {
    return ImageNameProblem(name).isEmpty();
}

} // namespace bl
