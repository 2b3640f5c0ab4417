#include "link/BoxShell.h"

#include "core/Errors.h"
#include "link/CommandChannel.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "link/WebRequest.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace bl {

QString MarkerEcho(const QString &marker, const QString &tail) {
    return QStringLiteral("echo \"") + marker.left(2) + QStringLiteral("\"\"") + marker.mid(2) +
           tail + QStringLiteral("\"");
}

QString NewStatusMarker() {
    return QStringLiteral("@RC") + QString::number(QRandomGenerator::global()->generate(), 16) +
           QStringLiteral("=");
}

QString StatusEchoCommand(const QString &marker) {
    return MarkerEcho(marker, QStringLiteral("$?"));
}

std::optional<int> StatusFromLine(const QString &line, const QString &marker) {
    const qsizetype at = line.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + marker.size();
    qsizetype end = i;
    while (end < line.size() && line[end].isDigit() && line[end].unicode() < 0x80)
        ++end;
    if (end == i || end - i > 3)
        return std::nullopt;
    return line.mid(i, end - i).toInt();
}

QString CheckedCommandLine(const QString &command, const QString &marker) {
    return QStringLiteral("{ ") + command + QStringLiteral("; } >/dev/null 2>&1; ") +
           StatusEchoCommand(marker);
}

std::optional<long long> DfAvailableKb(const QString &line, const QString &mountPoint) {
    const QStringList fields =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (fields.size() < 3 || fields.last() != mountPoint)
        return std::nullopt;
    qsizetype percent = -1;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].contains(QLatin1Char('%'))) {
            percent = i;
            break;
        }
    }
    if (percent < 1 || percent != fields.size() - 2)
        return std::nullopt;
    bool ok = false;
    const long long value = fields[percent - 1].toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

std::optional<long long> DuSizeKb(const QString &line, const QString &folder) {
    const QStringList fields =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (fields.size() != 2 || fields[1] != folder)
        return std::nullopt;
    bool ok = false;
    const long long kb = fields[0].toLongLong(&ok, 10);
    if (!ok || kb < 0)
        return std::nullopt;
    return kb;
}

std::optional<long long> LsLongSizeBytes(const QString &line) {
    const QStringList fields =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    static const QRegularExpression mode(QStringLiteral("^-[-rwxsStT]{9}\\S?$"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (fields.size() < 5 || !mode.match(fields[0]).hasMatch() ||
        !digits.match(fields[1]).hasMatch())
        return std::nullopt;
    const auto number = [](const QString &text) -> std::optional<long long> {
        bool ok = false;
        const long long v = text.toLongLong(&ok, 10);
        return ok && v >= 0 ? std::optional<long long>(v) : std::nullopt;
    };
    // Today's layout: group and size apart, the date after them.
    if (fields.size() >= 6 && digits.match(fields[4]).hasMatch())
        return number(fields[4]);
    // The old layout: the eight characters of the group, then the size.
    const QString joined = fields[3];
    if (joined.size() >= 17 && digits.match(joined.mid(8)).hasMatch() &&
        !digits.match(fields[4]).hasMatch())
        return number(joined.mid(8));
    return std::nullopt;
}

BoxShell::BoxShell(Session &session) : session_(session) {}

CommandChannel &BoxShell::channel() const {
    return session_.Channel;
}

void BoxShell::Run(const QString &command, int timeoutMs) {
    CommandChannel &ch = channel();
    ch.TelnetString(command, true);
    if (!ch.WaitPrompt(timeoutMs > 0 ? timeoutMs : PromptMs))
        throw BoxTimeout(command);
}

int BoxShell::LastStatus() {
    const QString marker = NewStatusMarker();
    const std::optional<int> status = StatusFromLine(
        MarkerAnswer(StatusEchoCommand(marker), marker, QStringLiteral("echo $?")), marker);
    if (!status)
        throw PlatformError(QStringLiteral("The box gave no exit status."));
    return *status;
}

int BoxShell::RunStatus(const QString &command, int timeoutMs) {
    Run(command, timeoutMs);
    return LastStatus();
}

std::optional<int> BoxShell::RunChecked(const QString &command, const StatusWait &wait) {
    CommandChannel &ch = channel();
    const QString marker = NewStatusMarker();
    ch.DuLine = marker;
    ch.CaptureDuLine = 1;
    // A line that only looks like the prompt (the echo of a command holding "BL>", a prompt left
    // from before) must not end the capture: the status line may come right behind it, in the
    // same packet. The capture runs until the prompt after the status line.
    ch.DuLineThroughPrompt = true;
    ch.TelnetString(CheckedCommandLine(command, marker), true);
    int slices = 0;
    for (;;) {
        const bool prompt = ch.WaitPrompt(wait.sliceMs);
        if (prompt && ch.DuLine != marker)
            break;
        if (prompt)
            continue;
        if (wait.onSlice)
            wait.onSlice();
        if (++slices >= std::max(1, wait.slices)) {
            // Give up: interrupt the command so the shell is usable again.
            ch.CaptureDuLine = 0;
            ch.DuLineThroughPrompt = false;
            ch.DuLine.clear();
            ch.TelnetString(QStringLiteral("\x03"), false);
            ch.WaitPrompt(2000);
            return std::nullopt;
        }
    }
    ch.CaptureDuLine = 0;
    ch.DuLineThroughPrompt = false;
    const QString line = ch.DuLine;
    ch.DuLine.clear();
    return StatusFromLine(line, marker);
}

bool BoxShell::RunOk(const QString &command) {
    const std::optional<int> status = RunChecked(command);
    return status && *status == 0;
}

QString BoxShell::MarkerAnswer(const QString &command, const QString &marker, const QString &what,
                               int timeoutMs) {
    CommandChannel &ch = channel();
    ch.DuLine = marker;
    ch.CaptureDuLine = 1;
    ch.TelnetString(command, true);
    try {
        ch.WaitWhile([&ch] { return ch.CaptureDuLine > 0; }, timeoutMs > 0 ? timeoutMs : PromptMs,
                     what);
    } catch (...) {
        ch.CaptureDuLine = 0;
        ch.DuLine.clear();
        throw;
    }
    const QString answer = ch.DuLine;
    ch.DuLine.clear();
    return answer;
}

bool BoxShell::Exists(const QString &boxPath) {
    return RunStatus(QStringLiteral("test -e ") + ShellQuote(boxPath)) == 0;
}

qint64 BoxShell::FileSize(const QString &boxPath) {
    const QString marker = QStringLiteral("@SZ=");
    const QString answer = MarkerAnswer(
        MarkerEcho(marker, QStringLiteral("$(ls -l ") + ShellQuote(boxPath) + QStringLiteral(")")),
        marker, QStringLiteral("ls -l"));
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        throw PlatformError(QStringLiteral("The box did not answer the size request for ") +
                            boxPath + QStringLiteral("."));
    const QString listing = answer.mid(at + marker.size()).trimmed();
    if (listing.isEmpty())
        return -1; // ls found no such file (its complaint went to the session, not here)
    // ls -l of a file: mode, links, owner, group, size in bytes, date, name (the group and the
    // size may run together on the box's old ls).
    if (const std::optional<long long> size = LsLongSizeBytes(listing))
        return *size;
    throw PlatformError(QStringLiteral("The box's ls -l shows no size that can be read for ") +
                        boxPath + QStringLiteral(": ") + listing.left(120));
}

qint64 BoxShell::BoxFileSize(const QString &boxPath) {
    const qint64 reported = session_.IdFTP1.Size(boxPath);
    return reported >= 0 ? reported : FileSize(boxPath);
}

std::optional<long long> BoxShell::FreeSpaceKb(const QString &mountPoint) {
    CommandChannel &ch = channel();
    ch.DfLine = mountPoint;
    ch.DfState = 1;
    ch.TelnetString(QStringLiteral("df"), true);
    try {
        ch.WaitWhile([&ch] { return ch.DfState > 0; }, PromptMs, QStringLiteral("df"));
    } catch (...) {
        ch.DfState = 0;
        throw;
    }
    const bool captured = ch.DfState == 0;
    const QString line = ch.DfLine;
    ch.DfState = 0;
    if (!captured)
        return std::nullopt;
    return DfAvailableKb(line, mountPoint);
}

} // namespace bl
