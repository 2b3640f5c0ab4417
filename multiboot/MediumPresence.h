#pragma once
// Whether the medium the image lists were read from is still there. An operation on the lists
// asks first, in its session: a USB stick taken out of the box, or a hard disk that is no longer
// mounted, is told as such, instead of as the failure of whatever the operation tried first.
#include <QString>

namespace bl {

class MultibootState;

// The error that says the medium of state.MountPoint is gone: text 176 and a line for the USB
// stick, a fixed text for the hard disk.
QString MissingMediumText(const MultibootState &state);

// Whether the box says that the medium's boot menu (MountPoint + "/tools/lcdmenu.conf") is not
// there; a session must be open. A box that gives no answer counts as false: the operation meets
// the failure itself.
bool MediumMissing(MultibootState &state);

// Looks for the medium's boot menu (MountPoint + "/tools/lcdmenu.conf") on the box; a session
// must be open. When MediumMissing, shows MissingMediumText as an error and returns true.
bool RefusedForMissingMedium(MultibootState &state);

} // namespace bl
