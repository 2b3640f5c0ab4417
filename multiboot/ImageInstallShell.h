#pragma once
// Box shell commands of the image install, the image backup and restore and the USB stick, with
// a bound on every wait and the exit status of the commands whose result decides the next step.
//
//     InstallShell shell(session);
//     shell.Run("mkdir /hdd/image");                  // waits for the prompt, at most PromptMs
//     if (shell.RunStatus("cd /hdd/image/0/") != 0)    // the command, then "echo" of its status
//         ... stop: never go on in another folder ...
//     channel.TarMode = 1;
//     channel.TelnetString("tar -cvf /hdd/img .", true);
//     shell.WaitWhile([&] { return channel.TarMode > 0; }, shell.LongMs, "tar");
//     if (shell.LastStatus() != 0) ... tar failed ...
//
// A wait that runs out raises BoxTimeout (a PlatformError): the operation ends like on any other
// error, its closing steps run and the text is shown. A closed telnet connection raises
// ConnectionLost, as the command channel does.
#include "core/Errors.h"

#include <QString>
#include <functional>

namespace bl {

class CommandChannel;
class MultibootState;
class Session;

// A wait for the box ran out of time.
class BoxTimeout : public PlatformError {
public:
    explicit BoxTimeout(const QString &what);
};

class InstallShell {
public:
    explicit InstallShell(Session &session);

    // Bounds of the waits, in milliseconds.
    int PromptMs = 60000;          // a simple command (mkdir, rm, cd, echo, ls, umount, mount)
    int LongMs = 30 * 60 * 1000;   // a long box job: tar of a whole image, the image unpack
    int FormatMs = 10 * 60 * 1000; // dd, sfdisk and mkfs.ext3 on a USB stick

    CommandChannel &channel() const;

    // Sends the command line (CR appended) and waits for the prompt, at most timeoutMs (0 means
    // PromptMs). BoxTimeout when it does not come.
    void Run(const QString &command, int timeoutMs = 0);
    // The exit status of the command the shell ran last (an echo of $? with the marker of
    // StatusEchoCommand). PlatformError when the answer holds none.
    int LastStatus();
    // Run, then LastStatus.
    int RunStatus(const QString &command, int timeoutMs = 0);
    // Runs the message loop back to back while busy() holds, at most timeoutMs; BoxTimeout
    // naming `what` when it runs out.
    void WaitWhile(const std::function<bool()> &busy, int timeoutMs, const QString &what);

    // "test -e PATH": whether a path exists on the box. The path is quoted for the shell.
    bool Exists(const QString &boxPath);

    // The size in bytes of a file on the box, as ls -l shows it (LsLongSizeBytes: also the old
    // ls's layout); -1 when ls finds no such file; PlatformError, quoting the answer, when ls
    // shows the file with no size that can be read.
    qint64 FileSize(const QString &boxPath);
    // The size the box's FTP server reports for a file (SIZE), or, when it reports none, the
    // size ls -l shows on the box (FileSize, with its error); -1 when the file is not there.
    qint64 BoxFileSize(const QString &boxPath);

    // The free space in KB of the file system mounted exactly on mountPoint, as the shared
    // state's MB_FREE_SPACE reads it from df, with the wait bounded: empty when it cannot be
    // read; sets state.FreeSpaceKb when it could.
    QString FreeSpace(MultibootState &state, const QString &mountPoint);

private:
    Session &session_;
};

} // namespace bl
