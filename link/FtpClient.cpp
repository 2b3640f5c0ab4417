/*
 * Runs one FTP exchange at a time over a blocking control socket, with a fresh passive data socket
 * for each transfer. A public command takes the Busy guard, sends its line and reads one reply,
 * which the parser assembles from pending_, the bytes received but not yet used. Transfers
 * negotiate and open the data socket, send their command, move the data and then read a closing
 * reply. When an established control connection breaks or goes silent, fail drops it before
 * throwing; after login, an unaccepted reply throws FtpError and leaves the connection open.
 */
#include "link/FtpClient.h"
#include "core/ConnectionSettings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

namespace bl {

namespace {
// Downloads and uploads move at most this many bytes per step, so it also sets how finely OnWork
// reports progress.
constexpr qsizetype kBlock = 32 * 1024;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9'; // ASCII only: QChar::isDigit takes other scripts' digits too
}

// The first digit is limited to 1 to 5, so "226" passes while "626" and "2x6" do not.
bool isCode(const QString &s) {
    return s.size() == 3 && s[0] >= u'1' && s[0] <= u'5' && isDigit(s[1]) && isDigit(s[2]);
}

// Qt's waitFor functions take -1 as "wait without limit", so the result is kept at 0 or above; 0
// makes the wait a mere poll.
int remaining(const QDeadlineTimer &deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}
} // namespace

// ---- replies -------------------------------------------------------------------------------

bool FtpReplyParser::addLine(const QString &line) {
    if (!inMulti_) {
        const QString code = line.left(3);
        // The separator is checked only when there is a fourth character, so a bare "200" is a
        // valid reply but "2000" is not.
        if (!isCode(code) || (line.size() > 3 && line[3] != u' ' && line[3] != u'-'))
            throw PlatformError(QStringLiteral("The FTP server sent an invalid reply: ") + line);
        reply_ = FtpReply{code.toInt(), {}};
        if (line.size() > 3 && line[3] == u'-') {
            inMulti_ = true;
            code_ = code;
            reply_.lines << line.mid(4);
            return false;
        }
        // mid(4) beyond the end gives an empty string, so a bare code still adds one (empty) line
        // to the reply.
        reply_.lines << line.mid(4);
        return true;
    }
    // Inside a multi-line reply: it ends with the same code followed by a blank (or alone).
    if (line.startsWith(code_) && (line.size() == 3 || line[3] == u' ')) {
        reply_.lines << line.mid(4);
        inMulti_ = false;
        return true;
    }
    // Inner lines are kept whole, even one that starts with the code and a hyphen: within a 211
    // reply, "211-more" is text and does not end it.
    reply_.lines << line;
    return false;
}

FtpReplyParser::Progress FtpReplyParser::addBytes(QByteArray &pending, qsizetype limit) {
    qsizetype nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
        QByteArray raw = pending.left(nl);
        pending.remove(0, nl + 1);
        // Counted before the CR is cut and without the LF: "220 abc" followed by CR LF adds 8. The
        // limit is tested before the line is parsed, so an overlong line is never added to the
        // reply.
        used_ += raw.size();
        if (used_ > limit)
            return Progress::Overlong;
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Stops at the first completed reply and leaves the bytes behind it in pending, where the
        // next reply begins.
        if (addLine(QString::fromUtf8(raw)))
            return Progress::Complete;
    }
    // The unfinished line is included in this test but not added to used_, because it will be
    // counted in full once its LF arrives.
    return used_ + pending.size() > limit ? Progress::Overlong : Progress::More;
}

// Doubled quotes are undone while scanning: the text "/a""b" gives /a"b. A missing closing quote
// gives an empty result, not the part read so far.
QString QuotedPath(const QString &replyText) {
    const qsizetype open = replyText.indexOf(u'"');
    if (open < 0)
        return {};
    QString path;
    for (qsizetype i = open + 1; i < replyText.size(); ++i) {
        if (replyText[i] == u'"') {
            if (i + 1 < replyText.size() && replyText[i + 1] == u'"') {
                path += u'"';
                ++i;
                continue;
            }
            return path;
        }
        path += replyText[i];
    }
    return {};
}

int PassivePort(const QString &replyText) {
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
    const auto m = re.match(replyText);
    if (!m.hasMatch())
        return -1;
    // The pattern admits up to 999 for each number, so values above 255 are refused here. That
    // also keeps the port within 65535, which fits the quint16 it is cast to later.
    for (int i = 1; i <= 6; ++i)
        if (m.captured(i).toInt() > 255)
            return -1;
    // The fifth number is the high byte: an ending of 4,1 gives 4 * 256 + 1 = 1025. An ending of
    // 0,0 gives port 0, which is refused below.
    const int port = m.captured(5).toInt() * 256 + m.captured(6).toInt();
    return port > 0 ? port : -1;
}

// ---- the client ----------------------------------------------------------------------------

class FtpClient::Busy {
public:
    // When this throws, the object was never constructed and its destructor does not run, so the
    // flag stays set for the outer call that owns it.
    explicit Busy(FtpClient &c) : c_(c) {
        if (c_.busy_)
            throw PlatformError(QStringLiteral("The FTP connection is busy with another command."));
        c_.busy_ = true;
    }
    ~Busy() { c_.busy_ = false; }

private:
    FtpClient &c_;
};

FtpClient::FtpClient() : control_(std::make_unique<QTcpSocket>()) {}

FtpClient::~FtpClient() {
    // Aborts the socket directly, not through dropConnection, so OnDisconnected is not raised
    // during destruction.
    control_->abort();
}

bool FtpClient::Connected() const {
    return control_->state() == QAbstractSocket::ConnectedState;
}

void FtpClient::fail(const QString &text) {
    dropConnection();
    throw PlatformError(text);
}

// May be called repeatedly: announced_ is cleared before the handler runs, so each announced
// connection raises OnDisconnected at most once. Clearing pending_ keeps bytes of the old
// connection out of the next one's replies.
void FtpClient::dropConnection() {
    control_->abort();
    pending_.clear();
    if (announced_) {
        announced_ = false;
        if (OnDisconnected)
            OnDisconnected();
    }
}

void FtpClient::sendLine(const QString &line) {
    // A name with a line break in it would end the command early and start another one.
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
        throw PlatformError(
            QStringLiteral("A name holding a line break cannot be sent to the box's FTP server."));
    if (!Connected())
        fail(QStringLiteral("The FTP connection to the box is not open."));
    control_->write(line.toUtf8() + "\r\n");
    // One deadline covers the whole line, however many partial writes it takes.
    const QDeadlineTimer deadline(ReplyTimeoutMs);
    while (control_->bytesToWrite() > 0) {
        if (!control_->waitForBytesWritten(remaining(deadline)))
            fail(QStringLiteral("The command could not be sent to the box's FTP server: ") +
                 control_->errorString());
    }
}

FtpReply FtpClient::readReply() {
    // A new parser for each reply starts the byte count at zero. Bytes left over from an earlier
    // read are still in pending_ and are parsed before any waiting.
    FtpReplyParser parser;
    const QDeadlineTimer deadline(ReplyTimeoutMs);
    for (;;) {
        pending_ += control_->readAll();
        FtpReplyParser::Progress progress = FtpReplyParser::Progress::More;
        try {
            progress = parser.addBytes(pending_);
        } catch (const PlatformError &e) {
            // After a malformed line there is no telling where the next reply starts, so the
            // connection is given up and not just the command.
            fail(e.text());
        }
        if (progress == FtpReplyParser::Progress::Complete) {
            last_ = parser.reply();
            return last_;
        }
        if (progress == FtpReplyParser::Progress::Overlong)
            fail(QStringLiteral("The FTP server sent an overlong reply."));
        // Tested only after the received bytes were parsed, so a complete reply sent just before
        // the server closed is still returned.
        if (control_->state() != QAbstractSocket::ConnectedState)
            fail(QStringLiteral("The FTP connection to the box was closed."));
        if (deadline.hasExpired())
            fail(QStringLiteral("The box's FTP server did not answer in time."));
        // A failed wait counts as an error only if nothing is left to read; otherwise the loop
        // goes round and parses what came.
        if (!control_->waitForReadyRead(remaining(deadline)) && control_->bytesAvailable() == 0) {
            if (control_->state() != QAbstractSocket::ConnectedState)
                fail(QStringLiteral("The FTP connection to the box was closed."));
            if (deadline.hasExpired() || control_->error() == QAbstractSocket::SocketTimeoutError)
                fail(QStringLiteral("The box's FTP server did not answer in time."));
        }
    }
}

FtpReply FtpClient::command(const QString &line, std::initializer_list<int> accepted) {
    // Set by Put when an upload fails after STOR was accepted. The cleanup happens here, before
    // the next line is sent, because anything received after that could be its real answer.
    if (transferFailed_) {
        transferFailed_ = false;
        discardStaleReplies();
    }
    sendLine(line);
    FtpReply r = readReply();
    for (int code : accepted)
        if (r.code == code)
            return r;
    throw FtpError(r.code, r.text());
}

void FtpClient::Connect() {
    Busy busy(*this);
    if (Connected())
        throw PlatformError(QStringLiteral("Already connected."));
    // Settings that LoginSettingsRefusal objects to end the call before any network traffic.
    if (const QString refused = LoginSettingsRefusal(Username, Password); !refused.isEmpty())
        throw PlatformError(refused);
    control_->abort();
    pending_.clear();
    control_->connectToHost(Host, Port);
    if (!control_->waitForConnected(ConnectTimeoutMs)) {
        const QString why = control_->error() == QAbstractSocket::SocketTimeoutError
                                ? QStringLiteral("no answer")
                                : control_->errorString();
        control_->abort();
        throw PlatformError(
            QStringLiteral("Cannot connect to the box's FTP server at %1: %2").arg(Host, why));
    }
    // Set before the handler and the login, so that a login failing from here on raises the
    // matching OnDisconnected.
    announced_ = true;
    if (OnConnected)
        OnConnected();
    try {
        const FtpReply greeting = readReply();
        if (greeting.code != 220)
            throw FtpError(greeting.code, greeting.text());
        const FtpReply user = command(QStringLiteral("user ") + Username, {230, 331});
        // A 230 straight after the user name means the server wants no password, so none is sent.
        if (user.code == 331)
            command(QStringLiteral("pass ") + Password, {230});
        // Image type transfers bytes unchanged; in ASCII type line ends could be converted and
        // binary files damaged.
        command(QStringLiteral("type I"), {200});
        // The answer is not used, and 500 is accepted so that a server without this command can
        // still be logged in to.
        command(QStringLiteral("syst"), {200, 215, 500});
    } catch (...) {
        // Needed for refused replies, which do not drop the connection themselves. After an error
        // from fail it has nothing left to announce.
        dropConnection();
        throw;
    }
}

void FtpClient::Quit() {
    Busy busy(*this);
    if (Connected()) {
        control_->write("Quit\r\n");
        // The result is ignored: a server that is already gone delays the call by a second at most
        // and raises no error.
        control_->waitForBytesWritten(1000);
    }
    if (control_->state() == QAbstractSocket::ConnectedState) {
        control_->disconnectFromHost();
        // disconnectFromHost may finish at once when nothing is left to write, and waiting on an
        // unconnected socket would be pointless.
        if (control_->state() != QAbstractSocket::UnconnectedState)
            control_->waitForDisconnected(1000);
    }
    dropConnection();
}

void FtpClient::Disconnect() {
    Busy busy(*this);
    dropConnection();
}

std::unique_ptr<QTcpSocket> FtpClient::openDataConnection() {
    // Sent before the transfer command, since the port in its reply is where the server will
    // expect the data connection.
    const FtpReply pasv = command(QStringLiteral("PASV"), {227});
    const int port = PassivePort(pasv.text());
    if (port < 0)
        throw FtpError(pasv.code, pasv.text());
    // The data connection goes to the server of the control connection, whatever address the
    // reply names, so a server cannot send the program's data elsewhere.
    auto data = std::make_unique<QTcpSocket>();
    data->connectToHost(control_->peerAddress(), static_cast<quint16>(port));
    if (!data->waitForConnected(ConnectTimeoutMs)) {
        const QString why = data->errorString();
        data->abort();
        throw PlatformError(QStringLiteral("Cannot open the FTP data connection: ") + why);
    }
    return data;
}

void FtpClient::finishTransfer(std::initializer_list<int> accepted) {
    // Any other reply (a 426 or 451 after the server stopped taking data, a 552 for a full disk)
    // ends the transfer at once with the server's text: nothing else comes for it.
    const FtpReply r = readReply();
    for (int code : accepted)
        if (r.code == code)
            return;
    throw FtpError(r.code, r.text());
}

void FtpClient::discardStaleReplies() {
    // What a server sent after the reply that ended a failed transfer (a 226 behind its 426)
    // must not be taken for the answer to the next command.
    if (control_->state() != QAbstractSocket::ConnectedState)
        return;
    // A zero wait only polls, letting the socket pick up bytes that have already arrived without
    // delaying the next command.
    control_->waitForReadyRead(0);
    control_->readAll();
    pending_.clear();
}

qint64 FtpClient::receiveData(QTcpSocket &data,
                              const std::function<void(const QByteArray &)> &sink) {
    qint64 count = 0;
    for (;;) {
        // Buffered data is drained before the state is looked at, so bytes received ahead of the
        // server's close are not lost.
        if (data.bytesAvailable() > 0) {
            const QByteArray block = data.read(kBlock);
            sink(block);
            // Counted after sink returns, so a block that could not be stored is never reported as
            // progress.
            count += block.size();
            if (OnWork)
                OnWork(WorkMode::Read, count);
            continue;
        }
        // In passive stream mode the server marks the end of the data by closing this connection.
        // Whether the data was complete is decided by the reply that finishTransfer reads.
        if (data.state() != QAbstractSocket::ConnectedState)
            return count;
        if (!data.waitForReadyRead(DataTimeoutMs) && data.bytesAvailable() == 0) {
            if (data.state() != QAbstractSocket::ConnectedState ||
                data.error() == QAbstractSocket::RemoteHostClosedError)
                return count;
            fail(QStringLiteral("The FTP data connection stalled."));
        }
    }
}

void FtpClient::Put(const QString &localFile, const QString &remotePath) {
    Busy busy(*this);
    // Opened before any command, so an unreadable local file leaves the server untouched.
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(localFile, file.errorString()));
    auto data = openDataConnection();
    // A small send buffer keeps the count of bytes sent close to what the server has taken.
    data->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kBlock);
    command(QStringLiteral("STOR ") + remotePath, {125, 150});
    // A reply on the control connection while the data still flows can only be the server
    // ending the transfer (its disk is full, it closed the data connection): it ends the upload
    // at once, with the server's text.
    const auto serverEnded = [&] {
        if (control_->bytesAvailable() == 0 && !control_->waitForReadyRead(0))
            return;
        if (pending_.isEmpty() && control_->bytesAvailable() == 0)
            return;
        data->abort();
        // Set before the reply is read, so the flag holds whichever way readReply ends.
        transferFailed_ = true;
        const FtpReply r = readReply();
        throw FtpError(r.code, r.text());
    };
    const auto failed = [&](const QString &why) {
        data->abort();
        transferFailed_ = true;
        // The server usually explains why it stopped taking data (disk full, 426, 451); it does
        // so at once, so its reply is waited for only briefly.
        const int bound = ReplyTimeoutMs;
        // readReply takes its bound from this member, so it is lowered for one call and put back
        // on both the reply path and the error path.
        ReplyTimeoutMs = std::min(ReplyTimeoutMs, 5000);
        try {
            const FtpReply r = readReply();
            ReplyTimeoutMs = bound;
            throw FtpError(r.code, r.text().isEmpty() ? why : r.text());
        } catch (const FtpError &) {
            // FtpError is itself a PlatformError; without this earlier handler the one below would
            // replace the server's text with the socket's.
            throw;
        } catch (const PlatformError &) {
            ReplyTimeoutMs = bound;
            throw PlatformError(QStringLiteral("The FTP data connection failed: ") + why);
        }
    };
    // Reported one block late: an 80 KiB file goes out as 32, 32 and 16, and OnWork gets 32 and 64
    // KiB during the loop and 80 after the closing reply. An empty file reports a single 0.
    qint64 count = 0;
    for (;;) {
        const QByteArray block = file.read(kBlock);
        // read returns an empty block both at the end of the file and on an error; only
        // file.error() tells them apart, and a read error must not pass for a complete upload.
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                data->abort();
                fail(QStringLiteral("Cannot read file \"%1\". %2")
                         .arg(localFile, file.errorString()));
            }
            break;
        }
        // The bytes of the block before are with the server now; the last ones count only once
        // the server confirms the whole file.
        if (count > 0 && OnWork)
            OnWork(WorkMode::Write, count);
        serverEnded();
        data->write(block);
        while (data->bytesToWrite() > 0) {
            // The timeout applies to each wait, not the whole upload, so a slow transfer may go on
            // as long as bytes keep moving.
            if (!data->waitForBytesWritten(DataTimeoutMs))
                failed(data->errorString());
            serverEnded();
        }
        count += block.size();
    }
    // Closing the data connection tells the server that the file has ended; its closing reply
    // comes after that.
    data->disconnectFromHost();
    if (data->state() != QAbstractSocket::UnconnectedState &&
        !data->waitForDisconnected(DataTimeoutMs)) {
        data->abort();
        fail(QStringLiteral("The FTP data connection did not close."));
    }
    try {
        finishTransfer({225, 226, 250});
    } catch (const FtpError &) {
        transferFailed_ = true;
        throw;
    }
    if (OnWork)
        OnWork(WorkMode::Write, count);
}

void FtpClient::Get(const QString &remotePath, const QString &localFile) {
    Busy busy(*this);
    if (QFile::exists(localFile))
        throw PlatformError(QStringLiteral("Destination file already exists."));
    QFile file(localFile);
    // NewOnly makes the open fail if the file appeared since the check above. Past this point the
    // file is therefore this call's own, and the cleanup below cannot delete an existing one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw PlatformError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(localFile, file.errorString()));
    try {
        auto data = openDataConnection();
        command(QStringLiteral("retr ") + remotePath, {125, 150});
        receiveData(*data, [&](const QByteArray &block) {
            // A short write counts as failure. The exception leaves through receiveData and
            // reaches the catch below, which removes the partial file.
            if (file.write(block) != block.size()) {
                data->abort();
                fail(QStringLiteral("Cannot write file \"%1\". %2")
                         .arg(localFile, file.errorString()));
            }
        });
        finishTransfer({225, 226, 250});
        // QFile buffers writes, so a full disk may show only here; the download counts as done
        // only after this succeeds.
        if (!file.flush())
            throw PlatformError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(localFile, file.errorString()));
        file.close();
    } catch (...) {
        file.close();
        file.remove();
        throw;
    }
}

void FtpClient::Delete(const QString &remotePath) {
    Busy busy(*this);
    command(QStringLiteral("DELE ") + remotePath, {250});
}

void FtpClient::ChangeDir(const QString &remotePath) {
    Busy busy(*this);
    command(QStringLiteral("CWD ") + remotePath, {250});
}

QString FtpClient::RetrieveCurrentDir() {
    Busy busy(*this);
    // A 257 reply without a quoted path gives an empty string, not an error.
    return QuotedPath(command(QStringLiteral("PWD"), {257}).text());
}

QStringList FtpClient::List(const QString &argument) {
    Busy busy(*this);
    auto data = openDataConnection();
    // Trimming turns an empty argument into a plain "nlst" without a trailing blank.
    command((QStringLiteral("nlst ") + argument).trimmed(), {125, 150});
    QByteArray all;
    receiveData(*data, [&](const QByteArray &block) { all += block; });
    finishTransfer({225, 226, 250});
    QStringList names;
    // Splitting happens after the whole listing has arrived, so a name cut across two blocks, or a
    // character of several bytes, is decoded in one piece.
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names << QString::fromUtf8(line);
    }
    return names;
}

void FtpClient::Site(const QString &text) {
    Busy busy(*this);
    command(QStringLiteral("SITE ") + text, {200});
}

qint64 FtpClient::Size(const QString &remotePath) {
    Busy busy(*this);
    // Avoids command, which would throw on a refusal; here any other code becomes -1. A lost
    // connection or a timeout still throws.
    sendLine(QStringLiteral("SIZE ") + remotePath);
    const FtpReply r = readReply();
    if (r.code != 213 || r.lines.isEmpty())
        return -1;
    // The number after the first blank of the reply ("213 12345").
    const QString text = r.lines.last().trimmed();
    bool ok = false;
    // Only the first word is converted: "12345 bytes" gives 12345, while a bare "213" leaves an
    // empty text and gives -1.
    const qint64 size = text.section(u' ', 0, 0).toLongLong(&ok);
    return ok ? size : -1;
}

void FtpClient::Noop() {
    Busy busy(*this);
    command(QStringLiteral("NOOP"), {200});
}

} // namespace bl
