/*
 * Runs commands in the box's shell and learns their exit status from a marked line that the shell
 * prints afterwards. RunChecked sends the command and waits for that line, and RunOk reduces the
 * result to success or failure. WriteImageInfo builds on both to replace a file by upload and
 * rename.
 */
#include "multiboot/BoxShell.h"
#include "core/TempFolder.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "link/WebRequest.h"

#include <QFile>

#include <QRandomGenerator>

namespace bl {

// The marker is sent in two quoted pieces, so an echo of the typed line does not contain it:
// "@RC1f=" goes out as "@R""C1f=$?" and is printed as @RC1f=0.
QString StatusEchoCommand(const QString &marker) {
    return QStringLiteral("echo \"") + marker.left(2) + QStringLiteral("\"\"") + marker.mid(2) +
           QStringLiteral("$?\"");
}

// Takes one to three ASCII digits right after the marker, enough for an exit status of 0 to 255.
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
    // The command's own output is dropped: only the status line comes back, so no text of the
    // command (an error naming a file) can be taken for the prompt.
    return QStringLiteral("{ ") + command + QStringLiteral("; } >/dev/null 2>&1; ") +
           StatusEchoCommand(marker);
}

std::optional<int> RunChecked(Session &session, const QString &command) {
    CommandChannel &channel = session.Channel;
    // A new random marker for each call keeps a late answer to an earlier command from being taken
    // for this one.
    const QString marker = QStringLiteral("@RC") +
                           QString::number(QRandomGenerator::global()->generate(), 16) +
                           QStringLiteral("=");
    // Capturing is set up before the line is sent, so a quick answer is not missed.
    channel.DuLine = marker;
    channel.CaptureDuLine = 1;
    channel.TelnetString(CheckedCommandLine(command, marker), true);
    // Removing a large image folder from a slow stick takes a while; a box that says nothing
    // for ten minutes is not coming back.
    channel.WaitWhile([&channel] { return channel.CaptureDuLine > 0; }, 10 * 60 * 1000);
    const QString captured = channel.DuLine;
    channel.DuLine.clear();
    // If DuLine still holds the bare marker after the wait, no digit follows it and the result is
    // none.
    return StatusFromLine(captured, marker);
}

// No status at all counts as failure.
bool RunOk(Session &session, const QString &command) {
    const auto status = RunChecked(session, command);
    return status && *status == 0;
}

bool WriteImageInfo(Session &session, const QString &folder, const QString &name) {
    const QByteArray bytes = "name=" + name.toLatin1() + '\n';
    const QString local = session.Temp().file(QStringLiteral("Image.info"));
    QFile file(local);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    const QString target = folder.endsWith(u'/') ? folder + QStringLiteral("Image.info")
                                                 : folder + QStringLiteral("/Image.info");
    // The upload goes to a second name in the same folder, so a broken transfer leaves the
    // existing Image.info untouched until mv replaces it.
    const QString fresh = target + QStringLiteral(".new");
    try {
        session.IdFTP1.Put(local, fresh);
    } catch (const FtpError &) {
        RunOk(session, QStringLiteral("rm -rf ") + ShellQuote(fresh));
        return false;
    }
    if (RunOk(session, QStringLiteral("mv -f ") + ShellQuote(fresh) + QStringLiteral(" ") +
                           ShellQuote(target)))
        return true;
    RunOk(session, QStringLiteral("rm -rf ") + ShellQuote(fresh));
    return false;
}

} // namespace bl
