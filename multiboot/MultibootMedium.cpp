/*
 * Finds the medium that holds the boot menu, USB stick or hard disk, and fills the shared
 * MultibootState from it. SB_MultibootClick returns early while a medium is known; otherwise it
 * runs GETmountPoint, which picks the medium, deals with a missing plug-in and hands over to
 * readBootMenu. "***" is the answer for no medium along this path. MountPoint, set after the
 * search, keeps the next click from searching again, and MB_RefreshSBClick resets it first to
 * force a new search.
 */
#include "multiboot/MultibootMedium.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/Session.h"
#include "multiboot/MultibootState.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>

namespace bl {

namespace {

void setTextColor(QLabel *label, const QColor &color) {
    // Controls may be null: these helpers and the handlers below test a pointer before they use
    // it.
    if (!label)
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

void setVisible(QWidget *w, bool visible) {
    if (w)
        w->setVisible(visible);
}

const QString kNoMedium = QStringLiteral("***");

// Switches the search's timer off however the search ends.
class TimerStopper {
public:
    // Only a reference is kept, so the timer must outlive this object; MbImagesTimer does, as a
    // member of the class whose method creates it.
    explicit TimerStopper(QTimer &timer) : timer_(timer) {}
    ~TimerStopper() { timer_.stop(); }
    TimerStopper(const TimerStopper &) = delete;
    TimerStopper &operator=(const TimerStopper &) = delete;

private:
    QTimer &timer_;
};

} // namespace

MultibootMedium::MultibootMedium(MultibootState &state, MultibootMediumControls controls,
                                 std::function<void()> InstallCorvantineClick)
    : InstallCorvantineClick(std::move(InstallCorvantineClick)), s_(state), c_(controls) {
    // The parameter has the same name as the member and has already been moved from, so this-> is
    // needed to test the member that will be called.
    requireHook(this->InstallCorvantineClick, "InstallCorvantineClick");
    MbImagesTimer.setInterval(250);
    QObject::connect(&MbImagesTimer, &QTimer::timeout, [this] { MbImagesTimerTimer(); });
}

// Each tick flips what is shown, so at 250 ms a picture comes and goes twice a second. The search
// starts with the stick shown and the disk hidden, which makes the two alternate. Ticks arrive
// only while the event loop gets to run during the search.
void MultibootMedium::MbImagesTimerTimer() {
    if (c_.IM_usbpen)
        c_.IM_usbpen->setVisible(!c_.IM_usbpen->isVisible());
    if (c_.IM_hdd)
        c_.IM_hdd->setVisible(!c_.IM_hdd->isVisible());
    if (c_.ST_cvautodetect)
        c_.ST_cvautodetect->setVisible(!c_.ST_cvautodetect->isVisible());
}

void MultibootMedium::SB_MultibootClick() {
    for (QLabel *step : c_.MB_step) {
        if (!step)
            continue;
        QFont f = step->font();
        f.setBold(false);
        f.setItalic(false);
        f.setUnderline(false);
        f.setStrikeOut(false);
        step->setFont(f);
    }
    if (c_.PageControl2 && c_.TabSheet5)
        c_.PageControl2->setCurrentWidget(c_.TabSheet5);
    if (c_.PageControl1 && c_.TabSheet2)
        c_.PageControl1->setCurrentWidget(c_.TabSheet2);
    // What the page shows belongs to the box it was read from: for another box it is read anew.
    if (!s_.MountPoint.isEmpty() && !s_.ListsFromConfiguredBox())
        s_.ResetMOUNTPOINT();
    // The search below therefore runs on the first visit, after a change of box, after a refresh,
    // or when the last search found no medium.
    if (!s_.MountPoint.isEmpty())
        return;

    s_.setMainWindowEnabled(false);
    MainWindowEnabler enabler(s_);
    if (c_.MB_RefreshSB)
        c_.MB_RefreshSB->setIcon(QIcon());
    if (c_.ST_cvautodetect) {
        c_.ST_cvautodetect->setText(s_.Texts.GetStr(70));
        setTextColor(c_.ST_cvautodetect, Qt::blue);
        c_.ST_cvautodetect->show();
    }
    setVisible(c_.IM_hdd, false);
    setVisible(c_.IM_usbpen, true);
    QString mp;
    {
        // This scope ends before the result is shown, so that no late tick can hide a label or
        // picture set further down.
        TimerStopper stopper(MbImagesTimer);
        MbImagesTimer.start();
        try {
            mp = GETmountPoint();
        } catch (...) {
            // Nothing half read stays behind: the next click searches again from scratch.
            s_.ResetMOUNTPOINT();
            throw;
        }
    }
    if (mp == kNoMedium) {
        if (c_.MB_RefreshSB && c_.Refresh)
            c_.MB_RefreshSB->setIcon(QIcon(c_.Refresh->pixmap()));
        setVisible(c_.IM_usbpen, false);
        setVisible(c_.IM_hdd, false);
        // An empty MountPoint makes the next click search again.
        s_.MountPoint.clear();
        setVisible(c_.ST_cvautodetect, false);
        return;
    }
    // Only "/mnt/usb" and "/hdd" are left at this point, so everything that is not the disk is the
    // stick.
    const bool hdd = mp == QStringLiteral("/hdd");
    // Assigned here because the search may have reset the state on its way, even when it returns a
    // medium. ListsBox is set along with it and records the box that was searched.
    s_.MountPoint = mp;
    s_.ListsBox = searchedBox_;
    if (c_.ST_cvautodetect) {
        setTextColor(c_.ST_cvautodetect, Qt::black);
        c_.ST_cvautodetect->show();
    }
    setVisible(c_.IM_usbpen, !hdd);
    setVisible(c_.IM_hdd, hdd);
    s_.MediumName = hdd ? QStringLiteral("hard disk") : QStringLiteral("usb stick");
    if (c_.ST_cvautodetect)
        c_.ST_cvautodetect->setText(s_.Texts.GetStr(71) + QStringLiteral(" ") + s_.MediumName +
                                    QStringLiteral("."));
}

void MultibootMedium::MB_RefreshSBClick() {
    s_.ResetMOUNTPOINT();
    SB_MultibootClick();
}

QString MultibootMedium::GETmountPoint() {
    Session &link = s_.Link;
    UserPrompts &prompts = s_.Prompts;
    const auto text = [this](int n) { return s_.Texts.GetStr(n); };
    // Emptied before connecting, so that a failed connection does not leave the login of an
    // earlier search here.
    searchedBox_ = BoxLogin();
    SessionCloser closer(link);
    if (!link.TempDirAndConnect(false))
        return kNoMedium;
    searchedBox_ = link.OpenBox();

    // A listed folder holds the boot menu. The list is emptied first: a listing that fails
    // leaves it as it was.
    const auto holdsBootMenu = [&link](const QString &folder) {
        link.RemoteList.clear();
        link.GetRemoteDirLIST(folder);
        return link.RemoteList.contains(QStringLiteral("lcdmenu.conf"));
    };
    QString mp;
    // The stick is tried first and wins when both media hold a boot menu. Without a
    // MOUNT_USB_STICK hook the stick counts as mounted, and the listing alone decides.
    const bool stickMounted = !MOUNT_USB_STICK || MOUNT_USB_STICK(true) != kNoMedium;
    if (stickMounted && holdsBootMenu(QStringLiteral("/mnt/usb/tools/")))
        mp = QStringLiteral("/mnt/usb");
    if (mp.isEmpty() && holdsBootMenu(QStringLiteral("/hdd/tools/")))
        mp = QStringLiteral("/hdd");

    // 0 stands for the flash image; readBootMenu replaces it once a running name can be matched to
    // an entry.
    s_.RunningEntry = 0;
    const std::optional<QString> runningName = s_.ReadRunningName();
    if (!runningName) {
        // The flash image runs: is the plug-in there?
        link.RemoteList.clear();
        link.GetRemoteDirLIST(QStringLiteral("/var/tuxbox/plugins/"));
        // This is a reference, not a copy: a further listing would change what the tests below
        // see.
        const QStringList &plugins = link.RemoteList;
        const bool installed = plugins.contains(QStringLiteral("flash_install.so")) ||
                               plugins.contains(QStringLiteral("corvantine.so"));
        // The session is given up before the install hook is called. The other early ends of this
        // branch call TempDirAndConnect(true) too; only the way on to readBootMenu keeps the
        // session, which it needs for the download.
        const auto installBetweenSessions = [&] {
            link.TempDirAndConnect(true);
            InstallCorvantineClick();
        };
        // With flash_setup.so alone the user only gets a message, and no install is offered.
        if (!installed && plugins.contains(QStringLiteral("flash_setup.so"))) {
            prompts.beep(BeepKind::Information);
            prompts.message(MsgKind::Warning, text(123) + CR + CR + text(124) + CR + text(125));
            link.TempDirAndConnect(true);
            return kNoMedium;
        }
        // A boot menu was found but no plug-in to go with it. Declining the install gives up the
        // medium as well, so no lists are shown.
        if (!installed && !mp.isEmpty()) {
            prompts.beep(BeepKind::Information);
            const MsgResult r =
                prompts.message(MsgKind::Question,
                                text(128) + QStringLiteral(" ") + DQ + mp + DQ +
                                    QStringLiteral(",") + CR + text(129) + CR + text(130),
                                MsgButtons::YesNo);
            if (r == MsgResult::Yes) {
                // The medium is kept without its boot menu: nothing may write it until it is
                // read (BootMenuLoaded stays false).
                s_.ResetMOUNTPOINT();
                installBetweenSessions();
                return mp;
            }
            link.TempDirAndConnect(true);
            return kNoMedium;
        }
        // Here mp is empty, since both answers above return. Even after an install the result is
        // no medium, and the next click searches anew.
        if (!installed) {
            prompts.beep(BeepKind::Information);
            const MsgResult r =
                prompts.message(MsgKind::Question, text(269) + CR + text(130), MsgButtons::YesNo);
            if (r == MsgResult::Yes)
                installBetweenSessions();
            else
                link.TempDirAndConnect(true);
            return kNoMedium;
        }
        // The plug-in is there, but neither medium has a boot menu: on Yes the old plug-in files
        // go first and the install follows.
        if (mp.isEmpty()) {
            prompts.beep(BeepKind::Information);
            const MsgResult r = prompts.message(
                MsgKind::Warning, text(131) + CR + text(132) + CR + text(133), MsgButtons::YesNo);
            if (r != MsgResult::Yes) {
                link.TempDirAndConnect(true);
                return kNoMedium;
            }
            for (const QString &files : {QStringLiteral("/var/tuxbox/plugins/flash_install.*"),
                                         QStringLiteral("/var/tuxbox/plugins/corvantine.*")}) {
                // The pattern goes to the shell unquoted, as quotes would keep the asterisk from
                // being expanded. With -f, a pattern that matches nothing is no failure. The first
                // real failure ends the loop before anything is installed.
                if (!BoxShell(link).RunOk(QStringLiteral("rm -rf ") + files)) {
                    link.TempDirAndConnect(true);
                    errorWithBeep(prompts, QStringLiteral("The old plug-in files could not be "
                                                          "removed from the box (rm -rf ") +
                                               files + QStringLiteral("). Nothing is installed."));
                    return kNoMedium;
                }
            }
            installBetweenSessions();
            return kNoMedium;
        }
    } else if (mp.isEmpty()) {
        link.TempDirAndConnect(true);
        prompts.beep(BeepKind::Error);
        prompts.message(
            MsgKind::Error,
            QStringLiteral("A disk image runs on the box, but neither the USB stick "
                           "nor the hard disk holds a boot menu (tools/lcdmenu.conf)."));
        return kNoMedium;
    }
    // The medium is returned even when its boot menu turns out to be unreadable; BootMenuLoaded,
    // not MountPoint, tells whether the lists can be relied on.
    readBootMenu(mp, runningName);
    return mp;
}

// The name is taken by value because RepairCutRenames gets its address and may replace it.
void MultibootMedium::readBootMenu(const QString &mp, std::optional<QString> runningName) {
    Session &link = s_.Link;
    const QString local = link.Temp().file(QStringLiteral("lc"));
    QFile::remove(local);
    // A failed or oversized download throws through to SB_MultibootClick, which resets the state
    // before passing the error on.
    link.IdFTP1.Get(mp + QStringLiteral("/tools/lcdmenu.conf"), local, MaxBootMenuBytes);
    QByteArray bytes;
    {
        // The block closes the file before it is removed below, since some systems refuse to
        // delete an open file.
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly))
            throw PlatformError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(local, file.errorString()));
        bytes = file.readAll();
    }
    QFile::remove(local);

    const BootMenuParse parse = ParseLcdmenuConf(bytes);
    if (!parse.menu) {
        // The medium is known (so the plug-in can still be removed), but its boot menu is left
        // exactly as it is: nothing writes it until a search reads it.
        s_.ResetMOUNTPOINT();
        // Set after the reset: a disk image runs, but without a menu its entry number cannot be
        // told. With no running name it is the flash image, 0.
        s_.RunningEntry = runningName ? MultibootState::RunningUnknown : 0;
        s_.Prompts.beep(BeepKind::Warning);
        s_.Prompts.message(MsgKind::Warning,
                           QStringLiteral("The boot menu ") + mp +
                               QStringLiteral("/tools/lcdmenu.conf cannot be read: ") +
                               parse.problem +
                               QStringLiteral(". It is left as it is; the image lists stay "
                                              "empty until it is mended."));
        return;
    }
    // A menu that cannot be written back unchanged is shown all the same; only what rewrites it
    // waits for its repair.
    s_.ShowMenu(*parse.menu, parse.rewriteProblem);
    // A rename cut short in an earlier session left Image.info files at a name the boot menu
    // does not hold: they are set back to the menu's name now.
    QString unrepaired;
    if (!s_.CutRenames.isEmpty()) {
        s_.MountPoint = mp; // the medium the repair works on; the search sets it again
        unrepaired = s_.RepairCutRenames(&runningName);
    }
    // This waits for the repair, which may have changed the running name; the old name might match
    // no entry of the menu.
    s_.RunningEntry = s_.RunningEntryFromName(runningName);
    s_.ShowEntryCount();
    // An empty answer means there is no free space to show, so the display is left alone.
    if (!s_.MB_FREE_SPACE(mp).isEmpty())
        s_.ShowFreeSpace();
    if (!unrepaired.isEmpty()) {
        s_.Prompts.beep(BeepKind::Warning);
        s_.Prompts.message(MsgKind::Warning,
                           QStringLiteral("A rename that was cut short could not be set right: ") +
                               unrepaired +
                               QStringLiteral(". The next search or rename tries again."));
    }
    // This case goes first because the other message promises that the next change writes the
    // absent keys, which cannot hold while the menu may not be rewritten.
    if (!parse.rewriteProblem.isEmpty()) {
        s_.MountPoint = mp; // for the message; the search sets it again
        s_.Prompts.beep(BeepKind::Warning);
        s_.Prompts.message(MsgKind::Warning, s_.KeptMenuWarning());
    } else if (!parse.defaultedKeys.isEmpty()) {
        QStringList lines, writes;
        // Two absent keys A and B give "has no A and no B line" and "writes A=0 and B=0".
        for (const QString &key : parse.defaultedKeys) {
            lines << key;
            writes << key + QStringLiteral("=0");
        }
        s_.Prompts.beep(BeepKind::Warning);
        s_.Prompts.message(
            MsgKind::Warning,
            QStringLiteral("The boot menu ") + mp + QStringLiteral("/tools/lcdmenu.conf has no ") +
                lines.join(QStringLiteral(" and no ")) +
                QStringLiteral(" line. The images are shown; the next change of the boot menu "
                               "writes ") +
                writes.join(QStringLiteral(" and ")) +
                QStringLiteral(" into it: the program takes 0 where the file gives no value."));
    }
}

} // namespace bl
