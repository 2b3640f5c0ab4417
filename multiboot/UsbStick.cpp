#include "multiboot/UsbStick.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/CommandChannel.h"
#include "link/Session.h"
#include "multiboot/MultibootState.h"
#include "widgets/SharedDialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <optional>

namespace bl {

namespace {
const QString kDisc = QStringLiteral("disc");
const QString kPart1 = QStringLiteral("part1");
// Stands for "no node mounted" in the result of MOUNT_USB_STICK; callers compare with it instead
// of testing for an empty text.
const QString kNoNode = QStringLiteral("***");
// The wait box's line during a format: this, then the phase.
const QString kFormatPrefix = QStringLiteral("Format Usb Stick: ");

// What the stick's unmount left: the busy text shown when a format must not go on.
const QString kStickBusy =
    QStringLiteral("The USB stick is in use on the box (busy): it was not erased or formatted.");
} // namespace

UsbStick::UsbStick(MultibootState &state) : s_(state) {}

// Changes only the text of the wait box and does not show it; without a dialog it does nothing.
void UsbStick::setPhase(const QString &text) {
    if (s_.simpleWaitForm())
        s_.simpleWaitForm()->LBL_simplewait->setText(text);
}

int UsbStick::captureMount(BoxShell &shell, const QString &command) {
    CommandChannel &ch = shell.channel();
    ch.MountAnswer = 0;
    ch.CaptureMountAnswer = 1;
    ch.TelnetString(command, true);
    ch.WaitWhile([&ch] { return ch.CaptureMountAnswer > 0; }, PromptMs, command);
    return ch.MountAnswer;
}

QString UsbStick::MountedNode(BoxShell &shell) {
    // The box's shell reads mount's own list (the device it was mounted from, then "on" and the
    // mount point, or the kernel's table without the "on"); the marker is split by quotes in the
    // command, so only the answer holds it.
    const QString marker = QStringLiteral("@MU=");
    const QString on = QStringLiteral(" ") + UsbMountPoint + QStringLiteral(" ");
    const auto node = [&on, &marker](const QString &name) {
        const QString dev = QStringLiteral("*/lun0/") + name + QStringLiteral("'");
        return dev + QStringLiteral(" on") + on + QStringLiteral("'*|") + dev + on +
               QStringLiteral("'*) ") + MarkerEcho(marker, name) + QStringLiteral(" ;; ");
    };
    const QString answer =
        shell.MarkerAnswer(QStringLiteral("case \"$(mount)\" in ") + node(kPart1) + node(kDisc) +
                               QStringLiteral("*'") + on + QStringLiteral("'*) ") +
                               MarkerEcho(marker, QStringLiteral("1")) + QStringLiteral(" ;; *) ") +
                               MarkerEcho(marker, QStringLiteral("0")) + QStringLiteral(" ;; esac"),
                           marker, QStringLiteral("mount"), PromptMs);
    static const QRegularExpression mark(QStringLiteral("@MU=(part1|disc|1|0)\\s*$"));
    const QRegularExpressionMatch m = mark.match(answer);
    if (!m.hasMatch())
        throw PlatformError(QStringLiteral("The box did not list its mounts."));
    const QString what = m.captured(1);
    if (what == QLatin1String("0"))
        return QString();
    return what == QLatin1String("1") ? QStringLiteral("?") : what;
}

bool UsbStick::UsbMounted(BoxShell &shell) {
    return !MountedNode(shell).isEmpty();
}

bool UsbStick::SMONTA_USB_STICK() {
    BoxShell shell(s_.Link);
    shell.PromptMs = PromptMs;
    BusyNode.clear();
    // By its mount point: the box's umount of BusyBox 1.1.x refuses a device node ("Invalid
    // argument") even when it is mounted, and the stick would never let go. Which node stays
    // mounted when it is busy, the mount table tells.
    if (captureMount(shell, QStringLiteral("umount ") + UsbMountPoint) == 1)
        BusyNode = MountedNode(shell);
    return true;
}

QString UsbStick::MOUNT_USB_STICK(bool Connected) {
    QString result = kNoNode;
    std::optional<SessionCloser> closer;
    std::optional<SimpleWaitCloser> waitCloser;
    if (!Connected) {
        s_.showSimpleWait(s_.Texts.GetStr(173));
        closer.emplace(s_.Link);
        waitCloser.emplace(s_); // closed before the session is
        if (!s_.Link.TempDirAndConnect(false))
            return result;
    }
    BoxShell shell(s_.Link);
    shell.PromptMs = PromptMs;
    SMONTA_USB_STICK();
    setPhase(QStringLiteral("Mount usb stick"));
    const QString mount = QStringLiteral("mount ") + UsbNodePrefix;
    const QString onto = QStringLiteral(" ") + UsbMountPoint;
    // "busy": something is mounted there already, which counts only when it is in the mount
    // table; the node that would not unmount is then the one that is mounted.
    int answer = captureMount(shell, mount + kDisc + onto);
    if (answer < 2 && UsbMounted(shell)) {
        result = (answer == 1 && BusyNode == kPart1) ? kPart1 : kDisc;
        return result;
    }
    answer = captureMount(shell, mount + kPart1 + onto);
    if (answer < 2 && UsbMounted(shell))
        result = (answer == 1 && BusyNode == kDisc) ? kDisc : kPart1;
    return result;
}

void UsbStick::MountUsbStickClick() {
    const QString node = MOUNT_USB_STICK(false);
    if (node != kNoNode) {
        s_.Prompts.beep(BeepKind::Default);
        s_.Prompts.message(MsgKind::Information, s_.Texts.GetStr(169) + QStringLiteral(" (") +
                                                     node + QStringLiteral(")."));
    } else {
        errorWithBeep(s_.Prompts, s_.Texts.GetStr(170));
    }
}

// Returns nothing only when the user leaves the dialog; without a dialog the node is "disc". The
// dialog is shared, so the controls of its other uses are hidden first, and what was switched on
// here is switched off again before the answer is looked at, on both ways out.
std::optional<QString> UsbStick::chooseFormatNode() {
    const LocaleTable &t = s_.Texts;
    // The device node: asked before the session opens; the choice stays for the next format.
    QString node = kDisc;
    if (TWAITform *w = s_.waitForm()) {
        w->LBL1->setText(t.GetStr(109) + QStringLiteral(":"));
        w->ImageNameEdit->hide();
        w->GA->hide();
        w->RGFormatusb->show();
        w->ImageNameOkButton->show();
        // Escape leaves the choice: the format stops before anything is erased.
        w->EscapeCancels = true;
        const bool chosen = s_.Prompts.runModal(w);
        w->EscapeCancels = false;
        w->RGFormatusb->hide();
        w->ImageNameOkButton->hide();
        if (!chosen)
            return std::nullopt;
        // Choice 1 is the first partition; any other value means the whole stick.
        node = w->formatChoice() == 1 ? kPart1 : kDisc;
    }
    return node;
}

bool UsbStick::stickFreeToFormat(BoxShell &shell, const QString &runningOnStick) {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    CommandChannel &ch = shell.channel();
    // Which image runs, read again now: a disk image whose medium is the stick, or one
    // that cannot be placed, keeps the stick untouched.
    const int running = s_.RecheckRunningEntry();
    if (running != 0 &&
        (s_.MountPoint == UsbMountPoint || running == MultibootState::RunningUnknown)) {
        errorWithBeep(prompts, runningOnStick);
        return false;
    }

    setPhase(kFormatPrefix + QStringLiteral("umount"));
    SMONTA_USB_STICK();

    // No stick: whatever the box still has mounted of one that was pulled out.
    setPhase(kFormatPrefix + QStringLiteral("verify"));
    ch.NoSuchFile = 0;
    ch.LsProbe = 1;
    const QString ls = QStringLiteral("ls ") + UsbNodePrefix + kDisc;
    ch.TelnetString(ls, true);
    ch.WaitWhile([&ch] { return ch.LsProbe > 0; }, PromptMs, ls);
    if (ch.NoSuchFile) {
        errorWithBeep(prompts, t.GetStr(176));
        return false;
    }
    if (UsbMounted(shell)) {
        errorWithBeep(prompts, kStickBusy);
        return false;
    }
    return true;
}

bool UsbStick::eraseAndFormat(BoxShell &shell, const QString &node, bool &wiped) {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    CommandChannel &ch = shell.channel();
    const auto failed = [&](const QString &what, int status) {
        errorWithBeep(prompts, t.GetStr(175) + CR + what + QStringLiteral(" failed (exit status ") +
                                   QString::number(status) + QStringLiteral(")."));
    };

    setPhase(kFormatPrefix + QStringLiteral("erasing"));
    wiped = true;
    int status = shell.RunStatus(QStringLiteral("dd if=/dev/zero of=") + UsbNodePrefix + kDisc +
                                     QStringLiteral(" count=512"),
                                 FormatMs);
    if (status != 0) {
        failed(QStringLiteral("dd"), status);
        return false;
    }

    if (node == kPart1) {
        setPhase(kFormatPrefix + QStringLiteral("partitioning"));
        const QString sfdisk = QStringLiteral("sfdisk ") + UsbNodePrefix + kDisc;
        ch.SfdiskStep = 1;
        ch.TelnetString(sfdisk, true);
        ch.WaitWhile([&ch] { return ch.SfdiskStep > 0; }, FormatMs, sfdisk);
        status = shell.LastStatus();
        if (status != 0) {
            failed(QStringLiteral("sfdisk"), status);
            return false;
        }
    }

    setPhase(kFormatPrefix + QStringLiteral("formatting"));
    const QString mkfs = QStringLiteral("mkfs.ext3 -q ") + UsbNodePrefix + node;
    ch.AnswerYes = 1;
    ch.TelnetString(mkfs, true);
    ch.WaitWhile([&ch] { return ch.AnswerYes > 0; }, FormatMs, mkfs);
    status = shell.LastStatus();
    if (status != 0) {
        failed(QStringLiteral("mkfs.ext3"), status);
        return false;
    }
    return true;
}

void UsbStick::mountFormatted(BoxShell &shell) {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    setPhase(kFormatPrefix + QStringLiteral("mounting"));
    const QString mounted = MOUNT_USB_STICK(true);
    if (mounted != kNoNode) {
        s_.FreeSpaceKb = Clean_StrToInt(s_.MB_FREE_SPACE(UsbMountPoint, shell.PromptMs));
        prompts.beep(BeepKind::Default);
        prompts.message(MsgKind::Information,
                        t.GetStr(174) + QStringLiteral(" (") + mounted + QStringLiteral(").") + CR +
                            t.GetStr(75) + QStringLiteral(" ") + QString::number(s_.FreeSpaceKb) +
                            QStringLiteral(" Kbytes"));
    } else {
        errorWithBeep(prompts, t.GetStr(175));
    }
}

void UsbStick::FormatUsbStickClick() {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    const QString runningOnStick = t.GetStr(177) + CR + t.GetStr(178) + CR + CR + t.GetStr(179);
    if ((s_.RunningEntry != 0 && s_.MountPoint == UsbMountPoint) || s_.RunningImageUnknown()) {
        errorWithBeep(prompts, runningOnStick);
        return;
    }
    if (prompts.message(MsgKind::Question, t.GetStr(172), MsgButtons::YesNo) != MsgResult::Yes)
        return;

    const std::optional<QString> node = chooseFormatNode();
    if (!node)
        return;

    bool wiped = false;
    try {
        s_.showSimpleWait(t.GetStr(173));
        SessionCloser closer(s_.Link);
        SimpleWaitCloser waitCloser(s_);
        if (!s_.Link.TempDirAndConnect(false))
            return;
        BoxShell shell(s_.Link);
        shell.PromptMs = PromptMs;
        if (!stickFreeToFormat(shell, runningOnStick))
            return;
        if (!eraseAndFormat(shell, *node, wiped))
            return;
        mountFormatted(shell);
    } catch (...) {
        // The stick's old contents may be gone: the lists must not keep showing them.
        if (wiped)
            s_.ResetMOUNTPOINT();
        throw;
    }
    // The session is closed: the search runs in one of its own.
    if (wiped) {
        if (RefreshMedium)
            RefreshMedium();
        else
            s_.ResetMOUNTPOINT();
    }
}

} // namespace bl
