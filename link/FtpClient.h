#pragma once
// The FTP client of a session (IdFTP1): our own blocking client over QTcpSocket, passive mode,
// image type. Every call blocks until its exchange is complete and raises the connected,
// disconnected and work (transfer progress) events from inside the call. Every wait is bounded
// (connect, each reply, each step of a data transfer), so a box that stops answering ends the call
// with an error instead of freezing the program.
//
// Commands and accepted replies (any other reply raises FtpError with the server's reply text):
//   Connect     greeting 220; "user " + Username: 230, or 331 then "pass " + Password: 230;
//               "type I": 200; "syst": 200, 215 or 500
//   Put         PASV (227), "STOR " + path: 125/150, then 225/226/250; any other reply, also
//               one that comes while the data still flows, ends the upload at once
//   Get         PASV (227), "retr " + path: 125/150, then 225/226/250
//   Delete      "DELE " + path: 250          ChangeDir "CWD " + path: 250
//   RetrieveCurrentDir "PWD": 257            List      "nlst " + argument (trimmed), as Get
//   Site        "SITE " + text: 200          Size      "SIZE " + path: 213 (else -1, no error)
//   Noop        "NOOP": 200                  Quit      "Quit" when connected, no reply awaited
// A lost connection, a timeout or a failed data connection raises PlatformError; the control
// connection is then dropped (raising the disconnected event). Calls made while another call is
// running (from an event handler inside a transfer) raise PlatformError and send nothing.
#include "core/Errors.h"
#include "link/LinkErrors.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpSocket;

namespace bl {

enum class WorkMode { Read, Write };

// One reply of the server: its code and its lines (the code and separator removed from the
// first and the last line).
struct FtpReply {
    int code = 0;
    QStringList lines;
    // The reply text as shown in an error: the lines joined by line breaks.
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

// Cuts the control connection's text into replies (single-line "ddd text", multi-line
// "ddd-text" ... "ddd text"). Lines are given without their line end.
class FtpReplyParser {
public:
    // The most bytes one reply may take (its lines with their CRs, the line ends aside).
    static constexpr qsizetype MaxReplyBytes = 64 * 1024;
    enum class Progress { More, Complete, Overlong };

    // Adds one line; true when it completed a reply, which is then in reply(). A line that cannot
    // start a reply (no three-digit code) raises PlatformError.
    bool addLine(const QString &line);
    // Takes the complete lines off the front of the received bytes (LF ends a line, a CR before
    // it is dropped, UTF-8) and adds them until one completes the reply. Overlong as soon as the
    // reply's lines, and the start of a line still in pending, exceed limit bytes: the same
    // answer however the bytes arrive. PlatformError as addLine.
    Progress addBytes(QByteArray &pending, qsizetype limit = MaxReplyBytes);
    const FtpReply &reply() const { return reply_; }

private:
    FtpReply reply_;
    bool inMulti_ = false;
    QString code_;
    qsizetype used_ = 0;
};

// The text between the double quotes of a PWD reply ("" inside standing for one quote); empty
// when the text holds none.
QString QuotedPath(const QString &replyText);
// The port of a PASV reply "(h1,h2,h3,h4,p1,p2)"; -1 when the text holds no valid one.
int PassivePort(const QString &replyText);

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    QString Host;
    QString Username;
    QString Password;
    quint16 Port = 21;
    // Bounds of the waits, in milliseconds.
    int ConnectTimeoutMs = 15000;
    int ReplyTimeoutMs = 60000;
    int DataTimeoutMs = 60000;

    // Raised inside Connect once the control connection is up (before the login), and inside
    // whichever call drops it (Quit, Disconnect, a failed login, a lost connection).
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    // Raised inside Put, Get and List after each block moved: bytes moved so far in this transfer.
    // An upload reports its last bytes (and so its total) only once the server confirmed it.
    std::function<void(WorkMode, qint64)> OnWork;

    // Connects and logs in. "Already connected." when the control connection is up. A failed
    // login drops the connection before the error leaves.
    void Connect();
    bool Connected() const;
    // Sends "Quit" when connected (no reply awaited), then drops the connection. Never throws
    // for a dead connection.
    void Quit();
    void Disconnect();

    // Uploads a local file (opened read-only) to the box path, replacing it.
    void Put(const QString &localFile, const QString &remotePath);
    // Downloads a box path into a new local file. Refused before any command with
    // "Destination file already exists." when the local file exists; a failed download leaves
    // no local file behind.
    void Get(const QString &remotePath, const QString &localFile);
    void Delete(const QString &remotePath);
    void ChangeDir(const QString &remotePath);
    QString RetrieveCurrentDir();
    // Name listing: one name per line of the data connection (empty lines dropped).
    QStringList List(const QString &argument);
    void Site(const QString &text);
    // The size in bytes; -1 for any reply other than 213 or one without a number.
    qint64 Size(const QString &remotePath);
    void Noop();

    const FtpReply &LastReply() const { return last_; }

private:
    class Busy;
    void sendLine(const QString &line);
    FtpReply readReply();
    FtpReply command(const QString &line, std::initializer_list<int> accepted);
    std::unique_ptr<QTcpSocket> openDataConnection();
    void finishTransfer(std::initializer_list<int> accepted);
    void discardStaleReplies();
    qint64 receiveData(QTcpSocket &data, const std::function<void(const QByteArray &)> &sink);
    [[noreturn]] void fail(const QString &text);
    void dropConnection();

    std::unique_ptr<QTcpSocket> control_;
    QByteArray pending_;
    FtpReply last_;
    bool announced_ = false;
    bool busy_ = false;
    bool transferFailed_ = false;
};

} // namespace bl
