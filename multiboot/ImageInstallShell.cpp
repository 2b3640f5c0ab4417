/*
 * Sends command lines to the box over the session's command channel and turns the answers into an
 * exit status, a file size or an amount of free space. A query sets the channel's capture fields,
 * sends its command and then polls through WaitWhile until the capture is over. Those fields
 * belong to the one channel of the session, so a query has to end before the next one starts, and
 * LastStatus must directly follow the command it asks about.
 */
#include "multiboot/ImageInstallShell.h"
#include "link/CommandChannel.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "multiboot/BootMenu.h"
#include "multiboot/BoxShell.h"
#include "multiboot/MultibootState.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace bl {

BoxTimeout::BoxTimeout(const QString &what)
    : PlatformError(QStringLiteral("The box did not answer in time (") + what +
                    QStringLiteral(").")) {}

InstallShell::InstallShell(Session &session) : session_(session) {}

CommandChannel &InstallShell::channel() const {
    return session_.Channel;
}

void InstallShell::Run(const QString &command, int timeoutMs) {
    CommandChannel &ch = channel();
    ch.TelnetString(command, true);
    if (!ch.WaitPrompt(timeoutMs > 0 ? timeoutMs : PromptMs))
        throw BoxTimeout(command);
}

int InstallShell::LastStatus() {
    CommandChannel &ch = channel();
    // The random part changes the marker from call to call, so a line left over from an earlier
    // request does not pass for this answer. A drawn value of 255 gives "@RCff=".
    const QString marker = QStringLiteral("@RC") +
                           QString::number(QRandomGenerator::global()->generate(), 16) +
                           QStringLiteral("=");
    ch.DuLine = marker;
    ch.CaptureDuLine = 1;
    ch.TelnetString(StatusEchoCommand(marker), true);
    WaitWhile([&ch] { return ch.CaptureDuLine > 0; }, PromptMs, QStringLiteral("echo $?"));
    const std::optional<int> status = StatusFromLine(ch.DuLine, marker);
    ch.DuLine.clear();
    if (!status)
        throw PlatformError(QStringLiteral("The box gave no exit status."));
    return *status;
}

int InstallShell::RunStatus(const QString &command, int timeoutMs) {
    Run(command, timeoutMs);
    return LastStatus();
}

void InstallShell::WaitWhile(const std::function<bool()> &busy, int timeoutMs,
                             const QString &what) {
    QElapsedTimer clock;
    clock.start();
    CommandChannel &ch = channel();
    // busy() is asked before the clock, so a condition already met returns without a poll and an
    // answer that came late still counts. The wait can overrun its bound by the length of one
    // Poll.
    while (busy()) {
        if (clock.elapsed() > timeoutMs)
            throw BoxTimeout(what);
        ch.Poll();
    }
}

qint64 InstallShell::FileSize(const QString &boxPath) {
    CommandChannel &ch = channel();
    // The marker is split by quotes in the command, so only the answer holds it.
    ch.DuLine = QStringLiteral("@SZ=");
    ch.CaptureDuLine = 1;
    ch.TelnetString(QStringLiteral("echo \"@S\"\"Z=$(ls -l ") + ShellQuote(boxPath) +
                        QStringLiteral(")\""),
                    true);
    WaitWhile([&ch] { return ch.CaptureDuLine > 0; }, PromptMs, QStringLiteral("ls -l"));
    const QString answer = ch.DuLine;
    ch.DuLine.clear();
    const qsizetype at = answer.indexOf(QLatin1String("@SZ="));
    if (at < 0)
        throw PlatformError(QStringLiteral("The box did not answer the size request for ") +
                            boxPath + QStringLiteral("."));
    const QString listing = answer.mid(at + 4).trimmed();
    if (listing.isEmpty())
        return -1; // ls found no such file (its complaint went to the session, not here)
    // ls -l of a file: mode, links, owner, group, size in bytes, date, name (the group and the
    // size may run together on the box's old ls).
    if (const std::optional<long long> size = LsLongSizeBytes(listing))
        return *size;
    throw PlatformError(QStringLiteral("The box's ls -l shows no size that can be read for ") +
                        boxPath + QStringLiteral(": ") + listing.left(120));
}

qint64 InstallShell::BoxFileSize(const QString &boxPath) {
    // A reported 0 is the size of an empty file; only a negative reply leads to ls.
    const qint64 reported = session_.IdFTP1.Size(boxPath);
    return reported >= 0 ? reported : FileSize(boxPath);
}

QString InstallShell::FreeSpace(MultibootState &state, const QString &mountPoint) {
    CommandChannel &ch = channel();
    // DfLine goes in as the mount point to look for and comes back as the df line. DfState 1 asks
    // for the capture; 0 after the wait means that a line was captured.
    ch.DfLine = mountPoint;
    ch.DfState = 1;
    ch.TelnetString(QStringLiteral("df"), true);
    try {
        WaitWhile([&ch] { return ch.DfState > 0; }, PromptMs, QStringLiteral("df"));
    } catch (...) {
        // Without this reset a timed-out request would leave the channel looking for a df line in
        // the output of later commands.
        ch.DfState = 0;
        throw;
    }
    const bool captured = ch.DfState == 0;
    const QString line = ch.DfLine;
    ch.DfState = 0;
    if (!captured)
        return QString();
    const std::optional<long long> free = DfAvailableKb(line, mountPoint);
    if (!free)
        return QString();
    state.FreeSpaceKb = *free;
    return QString::number(*free);
}

bool InstallShell::Exists(const QString &boxPath) {
    return RunStatus(QStringLiteral("test -e ") + ShellQuote(boxPath)) == 0;
}

} // namespace bl
