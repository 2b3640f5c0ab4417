#pragma once
// The USB stick in the box's USB port: unmounting it, mounting it on /mnt/usb ("disc": a file
// system on the whole stick, tried first; "part1": on its first partition), and formatting it
// (wipe, optionally one partition through the sfdisk dialogue, ext3 through mkfs.ext3, mount).
//
// A mount counts only when /mnt/usb is in the box's mount table afterwards; a format leaves a
// stick alone that stays mounted after the unmount (in use, "busy") and checks the exit status
// of the wipe, the partitioning and the file-system run; after a format that wiped the stick
// the medium search runs again (RefreshMedium), so the lists show what the media hold now.
// Every wait is bounded (BoxShell).
#include "core/SectionBase.h"

#include <QString>
#include <functional>
#include <optional>

namespace bl {

class BoxShell;
class MultibootState;

// The device nodes of the stick.
inline const QString UsbNodePrefix = QStringLiteral("/dev/scsi/host0/bus0/target0/lun0/");
inline const QString UsbMountPoint = QStringLiteral("/mnt/usb");

class UsbStick {
public:
    explicit UsbStick(MultibootState &state);

    // Unmounts the stick by its mount point ("umount /mnt/usb"). Always true; when the unmount
    // answered "busy", BusyNode tells which node the mount table shows on /mnt/usb. Needs an
    // open session.
    bool SMONTA_USB_STICK();
    // Mounts the stick on /mnt/usb: "disc", "part1" or "***". Connected false: in a session of
    // its own, with the wait box; true: inside the caller's session.
    QString MOUNT_USB_STICK(bool Connected);
    // OnClick of MountUsbStick and FormatUsbStick.
    void MountUsbStickClick();
    void FormatUsbStickClick();

    // What the box's mount table has on /mnt/usb: "disc" or "part1" (the stick's node it was
    // mounted from), "?" for another file system, empty for none.
    QString MountedNode(BoxShell &shell);
    // Whether the box's mount table has a file system on /mnt/usb.
    bool UsbMounted(BoxShell &shell);

    // Runs the medium search again (ResetMOUNTPOINT, then the search in a session of its own);
    // called after a format that wiped the stick, once the format's session is closed.
    std::function<void()> RefreshMedium;

    // After an unmount that answered "busy": the node mounted on /mnt/usb ("disc", "part1", or
    // "?" when the mount table shows another); empty otherwise.
    QString BusyNode;

    // Bounds of the waits (ms): simple commands; dd, sfdisk and mkfs.ext3.
    int PromptMs = 60000;
    int FormatMs = 10 * 60 * 1000;

private:
    int captureMount(BoxShell &shell, const QString &command);
    void setPhase(const QString &text);
    // The format's phases, in order.
    std::optional<QString> chooseFormatNode();
    bool stickFreeToFormat(BoxShell &shell, const QString &runningOnStick);
    bool eraseAndFormat(BoxShell &shell, const QString &node, bool &wiped);
    void mountFormatted(BoxShell &shell);
    MultibootState &s_;
};

} // namespace bl
