#pragma once
// The box's shell as every section uses it, on the session's command channel: a command line
// with a bounded wait for the prompt, its exit status, an answer behind a marker, the free space
// of a mount point and the size of a file; and the readers of the box's df, du and ls -l lines.
//
//     BoxShell shell(session);
//     shell.Run("mkdir /hdd/image");                 // waits for the prompt, at most PromptMs
//     if (shell.RunStatus("cd /hdd/image/0/") != 0)   // the command, then an echo of its status
//         ... stop: never go on in another folder ...
//     if (!shell.RunOk("rm -rf /hdd/image/3"))        // one line, the command's output dropped
//         ... the folder may still be there ...
//     channel.TarMode = 1;
//     channel.TelnetString("tar -cvf /hdd/img .", true);
//     channel.WaitWhile([&] { return channel.TarMode > 0; }, 30 * 60 * 1000, "tar");
//     if (shell.LastStatus() != 0) ... tar failed ...
//
// The exit status has one form: the command is followed by StatusEchoCommand(marker), which
// prints the marker and $? on a line of their own, and capture mode 5 of the command channel
// takes that line (DuLine set to the marker). A status marker is "@RC" + random hex digits + "=";
// the echo spells it split by an empty pair of quotes, so the echo of the command line never
// holds it. Other answers come back the same way behind markers of their own (MarkerEcho,
// MarkerAnswer).
//
// A wait that runs out raises BoxTimeout (a PlatformError): the operation ends like on any other
// error, its closing steps run and the text is shown. A closed telnet connection raises
// ConnectionLost, as the command channel does.
#include <QString>
#include <functional>
#include <optional>

namespace bl {

class CommandChannel;
class Session;

// "echo" of the marker followed by tail (shell text inside double quotes: "$?", "$(du -s F)"),
// with the marker split after its second character by an empty pair of quotes:
// MarkerEcho("@SZ=", "$(ls -l F)") is: echo "@S""Z=$(ls -l F)"
QString MarkerEcho(const QString &marker, const QString &tail);
// A fresh status marker: "@RC" + random hex digits + "=".
QString NewStatusMarker();
// The command part that prints the status line of the command before it: MarkerEcho(marker,
// "$?").
QString StatusEchoCommand(const QString &marker);
// The status from a captured line ("<marker><1 to 3 digits>"), none when the line holds no status.
std::optional<int> StatusFromLine(const QString &line, const QString &marker);
// The line RunChecked sends: "{ " + command + "; } >/dev/null 2>&1; " + the status echo. The
// command's own output is dropped, so no text of it (an error naming a file, a line that holds
// the prompt) is taken for the prompt or the answer.
QString CheckedCommandLine(const QString &command, const QString &marker);

// The Available field of a df line whose mount-point field (the last one) is exactly mountPoint:
// the field in front of the use percentage (the first field holding "%"). None for any other line
// or a field that is not a whole number.
std::optional<long long> DfAvailableKb(const QString &line, const QString &mountPoint);
// The size in KB of a "du -s <folder>" answer: a line of exactly two fields, a whole number >= 0
// and the folder as it was asked for. None for any other line.
std::optional<long long> DuSizeKb(const QString &line, const QString &folder);
// The size in bytes from an "ls -l" line of a regular file: mode ("-" and nine permission
// characters, maybe an ACL mark), links, owner, then group and size. Today's ls puts a blank
// between group and size; the box's old ls prints the group as exactly eight characters with
// nothing after it and the size in nine columns, so an eight-character group name runs into a
// size of nine or more digits ("rootgrp8123456789"): a field of eight characters and then nine
// or more digits, followed by a field that is not a number, is read that way. None for any other
// line.
std::optional<long long> LsLongSizeBytes(const QString &line);

// How RunChecked waits for the status of a command that may run long: waits for the prompt of
// sliceMs each, at most `slices` of them; onSlice (may be empty) runs after each one that ended
// without the prompt. When they are used up, the command is interrupted (Ctrl-C, so that the
// shell takes commands again) and no status is given.
struct StatusWait {
    int sliceMs = 10 * 60 * 1000;
    int slices = 1;
    std::function<void()> onSlice;
};

class BoxShell {
public:
    explicit BoxShell(Session &session);

    // The bound of the waits for a simple command (mkdir, rm, cd, echo, ls, umount, mount, df),
    // in milliseconds.
    int PromptMs = 60000;

    CommandChannel &channel() const;

    // Sends the command line (CR appended) and waits for the prompt, at most timeoutMs (0 means
    // PromptMs). BoxTimeout when it does not come.
    void Run(const QString &command, int timeoutMs = 0);
    // The exit status of the command the shell ran last (StatusEchoCommand with a fresh marker,
    // read by the next prompt, at most PromptMs). BoxTimeout when the prompt does not come,
    // PlatformError when the answer holds no status.
    int LastStatus();
    // Run, then LastStatus.
    int RunStatus(const QString &command, int timeoutMs = 0);

    // Sends CheckedCommandLine(command) and reads the status line, waiting as `wait` says. A
    // prompt that comes before the status line (the shell redrawing a long command line, one
    // left over from the login) does not end the wait. The exit status, or none when no status
    // came in time or it cannot be read (treat as a failure).
    std::optional<int> RunChecked(const QString &command, const StatusWait &wait = {});
    // True when RunChecked gave exit status 0.
    bool RunOk(const QString &command);

    // Sends command, whose answer is the line that holds marker and not "-s" (capture mode 5),
    // and waits for the prompt, at most timeoutMs (0 means PromptMs); BoxTimeout naming `what`
    // when it does not come. The line as captured (the whole line, whatever packets it came
    // in), or marker itself when the prompt came first. A command that prints the marker builds
    // it with MarkerEcho, so that only the answer holds it.
    QString MarkerAnswer(const QString &command, const QString &marker, const QString &what,
                         int timeoutMs = 0);

    // "test -e PATH": whether a path exists on the box. The path is quoted for the shell.
    bool Exists(const QString &boxPath);
    // The size in bytes of a file on the box, as ls -l shows it (LsLongSizeBytes: also the old
    // ls's layout); -1 when ls finds no such file; PlatformError, quoting the answer, when ls
    // shows the file with no size that can be read.
    qint64 FileSize(const QString &boxPath);
    // The size the box's FTP server reports for a file (SIZE), or, when it reports none, the
    // size ls -l shows on the box (FileSize, with its error); -1 when the file is not there.
    qint64 BoxFileSize(const QString &boxPath);

    // The free space in KB of the file system mounted exactly on mountPoint, read from df
    // (capture mode 7) within PromptMs: none when df shows no such line or its Available field
    // cannot be read.
    std::optional<long long> FreeSpaceKb(const QString &mountPoint);

private:
    Session &session_;
};

} // namespace bl
