#pragma once
// What an install or an image restore that did not finish (a lost connection, a box that went
// down) can leave on a multiboot medium, and what the next run on that medium does with it:
//   - the working files in the medium's root: the image "img" and the tar "img" of a backup,
//     the unpack tools "un" and "unc", the unpack's "sqsh.tmp" and "sqshdir" (unmounted first),
//     and a restore's "img.tar": removed;
//   - the image folder that the next image goes to, when it exists already. The install and the
//     restore make that folder themselves and put the mark UnfinishedMarkName() into it before
//     anything else goes in; they remove the mark once the image is complete, just before it
//     joins the boot menu. A folder that still holds the mark is theirs and unfinished: removed.
//     A folder without it may be a complete image that someone took out of the boot menu: the
//     user is asked, with the image name its Image.info holds, and "No" ends the operation with
//     nothing changed. The folder of the image that runs on the box (the one /Image.info names)
//     is never removed.
// A folder that the boot menu lists is never touched.
#include <QString>
#include <QStringList>
#include <optional>

namespace bl {

class BoxShell;
class MultibootState;

// The working files an install, backup or restore puts into a medium's root.
const QStringList &MediumWorkingFiles();

// The name of the mark file inside an image folder that is being filled.
const QString &UnfinishedMarkName();
// Writes the mark into a folder the caller has just made. PlatformError when it cannot.
void MarkFolderUnfinished(BoxShell &shell, const QString &folder);
// Removes the mark from a folder whose image is complete. PlatformError when it stays.
void MarkFolderFinished(BoxShell &shell, const QString &folder);

// What RemoveLeftovers removed: what earlier runs left (working files, a marked folder), and the
// unmarked folder in the new image's place that the user let go.
struct RemovedLeftovers {
    QStringList unfinished;
    QString confirmed;
};

// Clears the way for a new image folder (state.NextFolderNumber() on state.MountPoint, when the
// boot menu has been read) and removes the working files found in the root of each of media
// ("/hdd", "/mnt/usb"; a medium that is not mounted holds none). operation ("install",
// "restore") names the operation in the question. Returns what was removed, or none when the
// operation must end with nothing changed: the user answered No, or the folder holds the running
// image (an error message has said so). A folder that stays after its removal raises
// PlatformError: nothing may go into it.
std::optional<RemovedLeftovers> RemoveLeftovers(BoxShell &shell, MultibootState &state,
                                                const QStringList &media, const QString &operation);

// The lines an operation's report adds for what RemoveLeftovers removed; empty for none.
QString LeftoversNote(const RemovedLeftovers &removed);

} // namespace bl
