#pragma once
// A session with the box: one telnet login (the command channel) plus one FTP login, together with
// the local temporary folder TempDir. Every operation on the box opens it with
// TempDirAndConnect(false), works inside it and ALWAYS closes it with TempDirAndConnect(true),
// also when the opening failed or an exception ends the operation (SessionCloser does that):
//
//     SessionCloser closer(session);           // runs TempDirAndConnect(true) on every exit
//     if (!session.TempDirAndConnect(false))   // has shown its message (texts 33, 34, 37)
//         return;
//     session.Channel.TelnetString("rm -rf /tmp/x", true);
//     session.Channel.WaitPrompt(0);
//     session.IdFTP1.Put(localFile, "/tmp/x");
//
// The FTP client IdFTP1 is used directly for transfers; set FtpProgressOn and TransferTotal around
// a transfer whose progress should show (IdFTP1Work routes it to the Flash page, the Multiboot
// page or the wait dialog's bar, and runs the message loop once per block).
#include "core/ConnectionSettings.h"
#include "link/CommandChannel.h"
#include "link/EventPump.h"
#include "link/FtpClient.h"
#include "link/LinkView.h"
#include "link/TelnetClient.h"
#include "link/WaitProgress.h"

#include <QLocale>
#include <QStringList>
#include <optional>

namespace bl {

class LocaleTable;
class TempFolder;
class UserPrompts;

// The percentage of a transfer: 100 − ((total − count) × 100 div total) in 64 bits (the bytes
// moved, rounded up; above 100 when more than total moved); none when total is not positive.
std::optional<int> TransferPercent(qint64 total, qint64 count);
// The pattern "#,##": the value rounded to a whole number, groups of three digits separated by
// the locale's thousands separator; the empty text for a value that rounds to 0.
QString FormatThousands(double value, const QLocale &locale = QLocale());
// The text of the OversizeError for a listing of a box folder beyond FtpClient's bound.
QString ListingTooLarge(const QString &boxFolder);

class Session {
public:
    Session(const ConnectionSettings &settings, TempFolder &temp, UserPrompts &prompts,
            const LocaleTable &texts, LinkView &view, EventPump &pump = defaultPump());
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    TelnetClient TnCnx1;
    FtpClient IdFTP1;
    CommandChannel Channel;

    bool FtpConnected = false;
    bool FtpProgressOn = false;
    qint64 TransferTotal = 0;
    QStringList RemoteList;

    // The shared wait dialog whose bar the transfer progress and modes 8 and 9 move and whose
    // status line mode 10 writes (may be null until the window is built).
    void setWaitProgress(WaitProgress *progress);
    // The locale of the "#,##" numbers (the user's locale by default).
    void setNumberLocale(const QLocale &locale) { numberLocale_ = locale; }

    // false: opens the session (TEMP_DIR(true), TELNETConnect, FTPConnect, main window disabled)
    // and returns true when both logins were made; on a failed telnet login it shows the error
    // box (stop beep; text 33 + " " + IP + CR [+ text 34 + CR] + text 37) and returns false. An
    // FTP failure raises the FTP client's error (the telnet connection is closed first).
    // true: closes it: telnet closed, FTP quit, TEMP_DIR(false), main window enabled; every step
    // runs whatever the earlier ones did, and nothing leaves it (result false).
    bool TempDirAndConnect(bool Close);
    // Telnet connect to IP:23 and login: 0 logged in, 1 no line holding "login" came, 2 the
    // login did not complete. Waits at most 200 cycles of 10 ms.
    int TELNETConnect();
    // FTP connect and login to IP:21 with Login and Password; true when FtpConnected became true
    // within 20 cycles of 100 ms. Raises the FTP client's errors.
    bool FTPConnect();

    // The FTP client's events.
    void IdFTP1Connected();
    void IdFTP1Disconnected();
    void IdFTP1Work(WorkMode AWorkMode, qint64 AWorkCount);

    // Fills RemoteList with the names in the box folder RemoteDir (PWD, CWD, NLST ".", CWD back);
    // FTP failures are swallowed: the list keeps what it holds then (empty when the folder is
    // missing) and the working folder is changed back. A listing beyond FtpClient's bound is no
    // such failure: the list stays empty and OversizeError (ListingTooLarge) leaves.
    void GetRemoteDirLIST(const QString &RemoteDir);

    // A session (telnet or FTP) is open.
    bool IsOpen() const;
    // The box the connection settings name now.
    BoxLogin ConfiguredBox() const;
    // The box the open session logged into; empty while no session is open.
    const BoxLogin &OpenBox() const { return openBox_; }
    // The local temporary folder of the session (TempDir).
    TempFolder &Temp() const { return temp_; }
    // The pump of the session's waits (one pass of the message loop: Pump().runOnce()).
    EventPump &Pump() const { return pump_; }

    // For tests only: the ports of the box's servers (the program always uses 23 and 21).
    void setPortsForTests(quint16 telnet, quint16 ftp) {
        telnetPort_ = telnet;
        ftpPort_ = ftp;
    }

private:
    const ConnectionSettings &settings_;
    TempFolder &temp_;
    UserPrompts &prompts_;
    const LocaleTable &texts_;
    LinkView &view_;
    EventPump &pump_;
    WaitProgress *waitProgress_ = nullptr;
    QLocale numberLocale_;
    quint16 telnetPort_ = 23;
    quint16 ftpPort_ = 21;
    BoxLogin openBox_;
};

// Runs the closing form of the session when it goes out of scope, however the scope is left.
class SessionCloser {
public:
    explicit SessionCloser(Session &session) : session_(session) {}
    ~SessionCloser() { session_.TempDirAndConnect(true); }
    SessionCloser(const SessionCloser &) = delete;
    SessionCloser &operator=(const SessionCloser &) = delete;

private:
    Session &session_;
};

} // namespace bl
