#pragma once
// Box commands whose result decides the next step. RunChecked sends one command line followed by
// an echo of its exit status and reads that status back, so a failed rm, mv or cd stops the
// operation instead of letting it act on the wrong folder.
#include <QByteArray>
#include <QString>
#include <optional>

namespace bl {

class Session;

// The status line that RunChecked's echo prints for a marker, and the command part that prints
// it. The marker is split by an empty pair of quotes in the command, so the echo of the command
// line itself never holds the status line.
QString StatusEchoCommand(const QString &marker);
// The status from a captured line ("<marker><digits>"), none when the line holds no status.
std::optional<int> StatusFromLine(const QString &line, const QString &marker);

// The line RunChecked sends: the command with its output dropped, then the status echo.
QString CheckedCommandLine(const QString &command, const QString &marker);

// Sends command + "; " + the status echo and waits for the prompt (no time limit; a lost
// connection raises ConnectionLost). The exit status of the command, or none when no status line
// came (treat as a failure). Uses the channel's capture mode 5 (CaptureDuLine/DuLine).
std::optional<int> RunChecked(Session &session, const QString &command);
// True when RunChecked gave exit status 0.
bool RunOk(Session &session, const QString &command);

// Writes "name=" + name + LF (Latin-1) into folder + "/Image.info" over FTP: the text goes up as
// "Image.info.new" beside it and is then moved over the old file, so a failure leaves the old
// Image.info as it was. False when the box reported a failure (the new file is removed again).
bool WriteImageInfo(Session &session, const QString &folder, const QString &name);

} // namespace bl
