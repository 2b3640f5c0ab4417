#pragma once
#include "link/terminal/TerminalTransport.h"

#include <QTcpSocket>

struct telnet_t;
union telnet_event_t;

namespace bl {

// The terminal window's own telnet session: libtelnet for the protocol over a QTcpSocket.
//
// Negotiation: the terminal type is answered with "VT100", the window size with 80 x 25 when
// the server asks for it (DO NAWS), and the server may echo (WILL ECHO) and suppress go-ahead
// (WILL SGA). Everything else is refused. Data bytes go out unchanged apart from the doubling of
// the byte 255 that the protocol requires, so a CR stays a bare CR.
class TerminalTelnet : public TerminalTransport {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 23;

    explicit TerminalTelnet(QObject *parent = nullptr);
    ~TerminalTelnet() override;

    void connectTo(const QString &host) override;
    void close() override;
    bool isConnected() const override;
    void send(const QByteArray &bytes) override;

    // The TCP port; the telnet port unless a test points it elsewhere.
    void setPort(quint16 port) { port_ = port; }
    quint16 port() const { return port_; }

private:
    static void onTelnetEvent(telnet_t *telnet, telnet_event_t *event, void *self);
    void handleEvent(telnet_event_t &event);
    void onReadyRead();
    void onSocketError();
    void endOpenSession();
    void freeProtocol();

    QTcpSocket socket_;
    telnet_t *telnet_ = nullptr;
    quint16 port_ = DefaultPort;
    bool open_ = false;   // connected() was raised and close() was not called since
    QByteArray inbound_;  // session data of the packet being decoded
    bool broken_ = false; // libtelnet met a protocol error in the packet being decoded
};

} // namespace bl
