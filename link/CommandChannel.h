#pragma once
// The command channel: the session's telnet connection to the box's shell. Received text is cut
// into lines (TnCnx1DataAvailable); every line is read by ProcessData: the prompt flag, the login
// dialogue and the capture modes that the operations switch on through the fields below; commands
// go out with TelnetString; WaitPrompt waits for the shell prompt "BL>".
//
// Calling pattern for a capture mode: set the mode's input fields, switch the mode on, send the
// command with TelnetString, then WaitWhile([&] { return mode is still on; }) (or call Poll() in
// a loop of your own), then read the result fields. Every wait without limit also ends when the
// telnet connection closes: it then raises ConnectionLost, so the operation ends with a message
// instead of hanging.
//
// Capture modes, in their order: only the first active one reads a line.
//   1 LoginActive            (TELNETConnect)  login dialogue, LoginStep 1-4, result LoginOk
//   2 AnswerYes > 0          "(y,n)" answered "y"; the prompt ends it
//   3 CaptureMountAnswer > 0 MountAnswer 1 "busy", 2 "Invalid", 3 "directory"; prompt ends it
//   4 LsProbe > 0            NoSuchFile 1 on "No such file"; prompt ends it
//   5 CaptureDuLine > 0      DuLine in: the folder; out: the line holding it and not "-s";
//                            prompt ends it. Also the reader of the marker answers (BoxShell):
//                            DuLine in: the marker ("@RC..=" of an exit status, "@SZ=", "@DU=",
//                            "@MU="), out: the answer line that holds it, or still the marker
//                            alone when the prompt came first. With DuLineThroughPrompt a
//                            prompt does not end it (the caller does): an exit status waits for
//                            its own line, since the echo of a command may hold "BL>"
//   6 SfdiskStep > 0         answers "part1 :".."part4 :" with CR, "[ynq]" with "y"; prompt ends
//   7 DfState > 0            DfLine in: the mount point; out: its line with "%"; DfState 0 or -1
//   8 BackupStep > 0         pr's lines: "Prj "/"Prc " progress to the wait bar, "END" counts,
//                            "***" gives -1; FTP no-op per progress line
//   9 RestoreStep > 0        pw's lines: "PwjX "/"PwjW "/"PwcX "/"PwcW " by step, likewise
//  10 TarMode > 0            tar's paths: the last part goes to the wait dialog's line; no-op
//                            per path; prompt ends it. At 1 the first line that begins with
//                            "tar: " and is an error (IsTarError: the box's tar exits 0 after
//                            most of them) is kept in TarErrorLine
//  11 InstallPhase != 0      un's lines: "--- CPY", "--- UNC", "--- DONE", "*** NOINI", "*** ERR"
//  12 FlashProgressOn        zw's lines: "Zw "/"Wr " percentage into FlashPercent
//
// Received text is handed to the modes in pieces as it arrives (the prompt, which has no line
// end, is read at once), so a line that the box's output splits between two packets comes as
// two pieces. What this program reads beyond the prompt and the tools' progress reads the whole
// line instead: the captures of modes 5 and 7 (du's, df's and the "@..=" markers' answers) and
// tar's error lines see the line joined from its pieces, whatever the packet boundaries.
//
// Beside the modes, the tool tap: while ToolTextOn is set, every received byte (NULs removed) is
// also appended to ToolText, whatever mode reads the lines. The Flash section follows its tools'
// progress, end, error ("***") and reboot lines from it per tag (a fast box may put the last
// line of one stage and the first of the next into one packet, and a line may be split across
// packets), while the modes keep moving the bars and sending their FTP no-ops.
#include "link/EventPump.h"
#include "link/LinkErrors.h"
#include "link/TelnetClient.h"
#include "link/WaitProgress.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace bl {

class ConnectionSettings;

// The message of a line that tar prints about itself ("tar: ..."), without the terminal replies
// and blanks before it; empty for any other line.
QString TarMessage(const QString &line);
// Whether a line is a tar message that means the archive or the unpacked tree lacks a part:
// every tar message but the notice for a socket, which no tar can store.
bool IsTarError(const QString &line);

class CommandChannel {
public:
    CommandChannel(TelnetTransport &transport, const ConnectionSettings &settings,
                   EventPump &pump = defaultPump());

    // The wait dialog whose bar and status line modes 8, 9 and 10 write (may be null).
    void setWaitProgress(WaitProgress *progress) { waitProgress_ = progress; }
    WaitProgress *waitProgress() const { return waitProgress_; }
    // The FTP no-op that keeps the session's FTP control connection alive while a box tool runs
    // (modes 8 to 11); its failures are ignored.
    void setFtpNoop(std::function<void()> noop) { ftpNoop_ = std::move(noop); }
    // Observes every line before ProcessData reads it (the terminal view, tests).
    void setLineObserver(std::function<void(const QString &)> observer) {
        lineObserver_ = std::move(observer);
    }

    // The telnet client's data event: one received packet (the text of one socket read).
    void TnCnx1DataAvailable(const QByteArray &packet);
    // Reads one line. Never lets an error out.
    void ProcessData(const QString &Line);
    // Sends Cmd, followed by CR when AddCR (no LF is ever added). PlatformError when the
    // connection is not open.
    void TelnetString(const QString &Cmd, bool AddCR);
    // Waits for a line holding "BL>": cycles of (look at PromptSeen, pause 10 ms, run the message
    // loop once); TimeoutMs 0 waits without limit, a positive limit gives up once the pauses sum
    // to more than it (2000: 201 cycles), a negative one makes one cycle. True when the prompt
    // came. Raises ConnectionLost when the telnet connection is closed and no prompt came.
    bool WaitPrompt(int TimeoutMs);
    // One pass of the message loop for a caller's own polling loop; raises ConnectionLost
    // (before running the loop) when the telnet connection is closed.
    void Poll();
    // Polls back to back while busy() holds; ConnectionLost as Poll. With a limit (milliseconds,
    // 0 = none) a wait that runs out raises BoxTimeout: naming `what` (the command, "df"), or,
    // without it, the limit. This is the one bounded wait of the capture modes.
    void WaitWhile(const std::function<bool()> &busy, int timeoutMs = 0,
                   const QString &what = QString());
    // Forgets what the previous connection left (a new connection starts clean): the received
    // text, the prompt flag and the capture modes 2 to 11 (the login dialogue and the Flash
    // section's own mode and tool tap are set by their owners).
    void reset();

    // --- fields (read and written on the UI thread) ---
    QByteArray TelnetBuffer; // received bytes not yet cut into lines
    bool PromptSeen = false;

    bool LoginActive = false;
    int LoginStep = 0;
    bool LoginOk = false;

    int AnswerYes = 0;
    int CaptureMountAnswer = 0;
    int MountAnswer = 0;
    int LsProbe = 0;
    int NoSuchFile = 0;
    int CaptureDuLine = 0;
    QString DuLine;
    bool DuLineThroughPrompt = false;
    int SfdiskStep = 0;
    int DfState = 0;
    QString DfLine;
    int BackupStep = 0;
    int RestoreStep = 0;
    // 1 while a tar command runs on the box (mode 10); 2 while the tar file of an image backup
    // or restore goes over FTP: the session's transfer progress (Session::IdFTP1Work) then moves
    // the wait dialog's bar instead of the Multiboot page's; 0 otherwise.
    int TarMode = 0;
    QString TarErrorLine; // cleared by the caller before the tar command
    std::uint8_t InstallPhase = 0;
    std::int8_t InstallResult = 0;
    int SimulatedPercent = 0;
    bool FlashProgressOn = false;
    int FlashPercent = 0;

    bool ToolTextOn = false;
    QByteArray ToolText; // what arrived while ToolTextOn was set; the reader empties it

private:
    // One piece of received text: the text up to an LF (ended) or the rest of a packet.
    void readPiece(const QByteArray &piece, bool ended);
    // Reads one piece: Line is the piece, whole the line it belongs to so far (the pieces since
    // the last line end, this one included), ended whether the line end came with this piece.
    void readLine(const QString &Line, const QString &whole, bool ended);
    void readLogin(const QString &line);
    // The modes of ProcessData, one function each.
    void answerYes(const QString &Line, bool prompt);
    void readMountAnswer(const QString &Line, bool prompt);
    void readLsProbe(const QString &Line, bool prompt);
    void readDuLine(const QString &whole, bool prompt);
    void answerSfdisk(const QString &Line, bool prompt);
    void readDfLine(const QString &whole, bool ended, bool prompt);
    void readBackupProgress(const QString &Line);
    void readRestoreProgress(const QString &Line);
    void readTarLine(const QString &Line, const QString &whole, bool ended, bool prompt);
    void readInstallPhase(const QString &Line);
    void readFlashProgress(const QString &Line);
    void noop();
    void setBar(int value);
    static QString field(const QString &line, qsizetype tagEnd);

    TelnetTransport &transport_;
    const ConnectionSettings &settings_;
    EventPump &pump_;
    QByteArray openLine_;     // the pieces of the current line that came without its end
    bool dfLineOpen_ = false; // mode 7 captured a line whose end has not come yet
    WaitProgress *waitProgress_ = nullptr;
    std::function<void()> ftpNoop_;
    std::function<void(const QString &)> lineObserver_;
};

} // namespace bl
