#pragma once
// The search for the multiboot medium: which medium holds a boot menu (the USB stick on /mnt/usb
// is preferred to the hard disk on /hdd), which image runs (/Image.info), the boot menu read into
// the lists, the free space; the blinking while it runs; the plug-in checks and the offers of the
// plug-in install.
#include "core/ConnectionSettings.h"
#include "core/SectionBase.h"

#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QTabWidget;
class QWidget;

namespace bl {

class MultibootState;

struct MultibootMediumControls {
    QStackedWidget *PageControl1 = nullptr; // main page control
    QWidget *TabSheet2 = nullptr;           // the Multiboot page
    QTabWidget *PageControl2 = nullptr;
    QWidget *TabSheet5 = nullptr; // image install sheet
    // The install step labels that the page shows in the regular style.
    QLabel *MB_step[6] = {}; // MB_step0, MB_step0b, MB_step1 .. MB_step4
    QLabel *ST_cvautodetect = nullptr;
    QLabel *IM_usbpen = nullptr;
    QLabel *IM_hdd = nullptr;
    QAbstractButton *MB_RefreshSB = nullptr;
    QLabel *Refresh = nullptr; // hidden image: the picture of MB_RefreshSB after a failed search
};

class MultibootMedium {
public:
    // InstallCorvantineClick: the plug-in install, run between two sessions when the search
    // offers it.
    MultibootMedium(MultibootState &state, MultibootMediumControls controls,
                    std::function<void()> InstallCorvantineClick);

    // Shows the Multiboot page; searches the medium when none is known.
    void SB_MultibootClick();
    // Forgets the medium, then SB_MultibootClick.
    void MB_RefreshSBClick();
    // A tick of MbImagesTimer: toggles IM_usbpen, IM_hdd and ST_cvautodetect.
    void MbImagesTimerTimer();
    // The search in a session of its own: "/mnt/usb", "/hdd" or "***".
    QString GETmountPoint();

    QTimer MbImagesTimer; // 250 ms, off while no search runs

    // Mounts the USB stick inside the open session (Connected true); "***" when no stick could be
    // mounted. Wired by the window to the USB stick section; unset, the search only looks at what
    // is mounted on /mnt/usb already.
    std::function<QString(bool Connected)> MOUNT_USB_STICK;
    const std::function<void()> InstallCorvantineClick;

private:
    void readBootMenu(const QString &mp, std::optional<QString> runningName);
    MultibootState &s_;
    MultibootMediumControls c_;
    // The box the last search logged into.
    BoxLogin searchedBox_;
};

} // namespace bl
