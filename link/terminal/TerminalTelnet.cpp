#include "link/terminal/TerminalTelnet.h"

#include <libtelnet.h>

namespace bl {

namespace {

// What we do (us) and what we let the server do (him).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr char kTerminalType[] = "VT100";
constexpr unsigned char kColumns = 80;
constexpr unsigned char kRows = 25;

} // namespace

TerminalTelnet::TerminalTelnet(QObject *parent) : TerminalTransport(parent) {
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        open_ = true;
        emit connected();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &TerminalTelnet::onReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TerminalTelnet::onSocketError);
    // The peer ended the session (a local close() has cleared open_ before).
    connect(&socket_, &QTcpSocket::disconnected, this, &TerminalTelnet::endOpenSession);
}

TerminalTelnet::~TerminalTelnet() {
    socket_.disconnect(this);
    socket_.abort();
    freeProtocol();
}

void TerminalTelnet::connectTo(const QString &host) {
    close();
    telnet_ = telnet_init(kOptions, &TerminalTelnet::onTelnetEvent, 0, this);
    socket_.connectToHost(host, port_);
}

void TerminalTelnet::close() {
    open_ = false;
    socket_.abort();
    freeProtocol();
}

bool TerminalTelnet::isConnected() const {
    return open_ && socket_.state() == QAbstractSocket::ConnectedState;
}

void TerminalTelnet::send(const QByteArray &bytes) {
    if (!isConnected() || telnet_ == nullptr || bytes.isEmpty())
        return;
    telnet_send(telnet_, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TerminalTelnet::freeProtocol() {
    if (telnet_ != nullptr) {
        telnet_free(telnet_);
        telnet_ = nullptr;
    }
}

void TerminalTelnet::onTelnetEvent(telnet_t *, telnet_event_t *event, void *self) {
    static_cast<TerminalTelnet *>(self)->handleEvent(*event);
}

void TerminalTelnet::handleEvent(telnet_event_t &event) {
    switch (event.type) {
    case TELNET_EV_DATA:
        inbound_.append(event.data.buffer, static_cast<qsizetype>(event.data.size));
        break;
    case TELNET_EV_SEND:
        socket_.write(event.data.buffer, static_cast<qint64>(event.data.size));
        break;
    case TELNET_EV_DO:
        // libtelnet has answered WILL from the table; the window size follows at once.
        if (event.neg.telopt == TELNET_TELOPT_NAWS) {
            const char size[4] = {0, static_cast<char>(kColumns), 0, static_cast<char>(kRows)};
            telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
        }
        break;
    case TELNET_EV_TTYPE:
        if (event.ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(telnet_, kTerminalType);
        break;
    case TELNET_EV_ERROR:
        // A broken protocol stream cannot be resynchronised: the session ends after this packet.
        broken_ = true;
        break;
    default:
        break;
    }
}

void TerminalTelnet::onReadyRead() {
    const QByteArray raw = socket_.readAll();
    if (telnet_ == nullptr)
        return;
    inbound_.clear();
    broken_ = false;
    telnet_recv(telnet_, raw.constData(), static_cast<size_t>(raw.size()));
    // Handed on only after libtelnet is done with the packet: a receiver may send or close.
    const bool broken = broken_;
    if (!inbound_.isEmpty()) {
        const QByteArray packet = std::exchange(inbound_, {});
        emit received(packet);
    }
    if (broken)
        endOpenSession();
}

void TerminalTelnet::onSocketError() {
    if (open_) {
        // A remote close or a broken link ends the open session.
        endOpenSession();
        return;
    }
    if (telnet_ == nullptr)
        return; // closed locally meanwhile
    const QString message = socket_.errorString();
    socket_.abort();
    freeProtocol();
    emit failed(message);
}

void TerminalTelnet::endOpenSession() {
    if (!open_)
        return;
    open_ = false; // first, so that the abort below raises nothing of ours
    socket_.abort();
    freeProtocol();
    emit disconnected();
}

} // namespace bl
