/*
 * Joins a Qt socket to the telnet protocol object and reports the results through callbacks.
 * Incoming bytes go from readPending through the protocol, which strips the commands, to
 * OnDataAvailable. Outgoing text and negotiation answers both leave through the protocol's Send
 * callback. Connect resets the protocol, so no negotiation state passes from one connection to the
 * next.
 */
#include "link/TelnetClient.h"
#include "core/Errors.h"

#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace bl {

TelnetClient::TelnetClient(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this)) {
    protocol_.Send = [this](const QByteArray &bytes) {
        if (socket_->state() == QAbstractSocket::ConnectedState)
            socket_->write(bytes);
    };
    protocol_.Failed = [this] { socket_->abort(); };
    connect(socket_, &QTcpSocket::readyRead, this, &TelnetClient::readPending);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        // Lets the error handler tell a failed connect from the loss of an open connection, which
        // the disconnected handler reports; otherwise one loss could be reported twice.
        up_ = true;
        setKeepAlive();
        if (OnSessionConnected)
            OnSessionConnected();
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        up_ = false;
        if (OnSessionClosed)
            OnSessionClosed();
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A refused or failed connect never reaches "disconnected"; report it as closed too.
        if (!up_ && socket_->state() == QAbstractSocket::UnconnectedState && OnSessionClosed)
            OnSessionClosed();
    });
}

TelnetClient::~TelnetClient() {
    // Aborting an open connection emits disconnected, which would call OnSessionClosed while its
    // owner may already be partly destroyed.
    socket_->disconnect(this);
    socket_->abort();
}

void TelnetClient::Connect() {
    // Dropping an open connection runs OnSessionClosed from here, before the new attempt starts.
    socket_->abort();
    up_ = false;
    protocol_.reset();
    socket_->connectToHost(Host, Port);
}

void TelnetClient::Close() {
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        return;
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->flush();
        socket_->disconnectFromHost();
    } else {
        socket_->abort();
    }
}

bool TelnetClient::isConnecting() const {
    return socket_->state() == QAbstractSocket::HostLookupState ||
           socket_->state() == QAbstractSocket::ConnectingState;
}

bool TelnetClient::isConnected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void TelnetClient::send(const QByteArray &bytes) {
    if (!isConnected())
        throw PlatformError(QStringLiteral("The telnet connection to the box is not open."));
    protocol_.sendText(bytes);
    socket_->flush();
}

void TelnetClient::readPending() {
    // A packet of pure negotiation yields no text, though its answers have already gone out
    // through Send.
    const QByteArray text = protocol_.feed(socket_->readAll());
    if (!text.isEmpty() && OnDataAvailable)
        OnDataAvailable(text);
}

void TelnetClient::setKeepAlive() {
    // A box that vanishes without closing the connection (power cut, cable pulled) would leave
    // a wait for its lines hanging; TCP keep-alive notices it within about half a minute.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const auto fd = static_cast<int>(socket_->socketDescriptor());
    if (fd < 0)
        return;
    // In seconds: 15 idle, then 3 unanswered probes 5 apart, so 15 + 3 × 5 = 30 until the loss is
    // noticed.
    int idle = 15, interval = 5, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace bl
