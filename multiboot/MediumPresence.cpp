/*
 * Asks the box whether the boot menu of the current medium is still there, and words the error
 * when it is not. RefusedForMissingMedium joins the two: it shows the text only after a definite
 * no, and its true tells the caller to stop.
 */
#include "multiboot/MediumPresence.h"

#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/WebRequest.h"
#include "multiboot/MultibootState.h"

namespace bl {

namespace {

const QString kUsb = QStringLiteral("/mnt/usb");

QString bootMenuPath(const MultibootState &state) {
    return state.MountPoint + QStringLiteral("/tools/lcdmenu.conf");
}

} // namespace

QString MissingMediumText(const MultibootState &state) {
    if (state.MountPoint == kUsb)
        return state.Texts.GetStr(176) + CR + QStringLiteral("The boot menu ") +
               bootMenuPath(state) +
               QStringLiteral(" is not there: the stick was taken out or is no longer mounted. "
                              "Nothing was changed; put the stick back and search the media "
                              "again.");
    return QStringLiteral("The boot menu ") + bootMenuPath(state) +
           QStringLiteral(" is not there: the ") + state.MediumName +
           QStringLiteral(" is no longer mounted, or the file was removed. Nothing was changed; "
                          "search the media again.");
}

bool MediumMissing(MultibootState &state) {
    // With no medium chosen, the path tested would be "/tools/lcdmenu.conf" in the box's own root.
    if (state.MountPoint.isEmpty())
        return false;
    const std::optional<int> status =
        BoxShell(state.Link)
            .RunChecked(QStringLiteral("test -e ") + ShellQuote(bootMenuPath(state)));
    // test -e ends with 0 when the path exists and with another status when it does not; a missing
    // status is no proof of absence.
    return status && *status != 0;
}

bool RefusedForMissingMedium(MultibootState &state) {
    if (!MediumMissing(state))
        return false;
    errorWithBeep(state.Prompts, MissingMediumText(state));
    return true;
}

} // namespace bl
