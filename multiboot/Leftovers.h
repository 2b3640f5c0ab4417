#pragma once
// What an install or an image restore that did not finish (a lost connection, a box that went
// down) can leave on a multiboot medium, and its removal by the next run on that medium:
//   - the working files in the medium's root: the image "img" and the tar "img" of a backup,
//     the unpack tools "un" and "unc", the unpack's "sqsh.tmp" and "sqshdir" (unmounted first),
//     and a restore's "img.tar";
//   - the image folder that the next image goes to, when it exists already: it is numbered beyond
//     the boot menu's entries, so only a failed run can have made it.
// A folder that the boot menu lists is never touched.
#include <QString>
#include <QStringList>

namespace bl {

class InstallShell;
class MultibootState;

// The working files an install, backup or restore puts into a medium's root.
const QStringList &MediumWorkingFiles();

// Removes the working files found in the root of each of media ("/hdd", "/mnt/usb"; a medium
// that is not mounted holds none), and on state.MountPoint the folder of NextFolderNumber() when
// it exists and the boot menu has been read. Returns the paths removed. A leftover folder that
// stays raises PlatformError: nothing may go into it.
QStringList RemoveLeftovers(InstallShell &shell, const MultibootState &state,
                            const QStringList &media);

// The line an operation's report adds for what RemoveLeftovers removed; empty for none.
QString LeftoversNote(const QStringList &removed);

} // namespace bl
