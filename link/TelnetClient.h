#pragma once
// The telnet client of a session (TnCnx1) and of the terminal window: libtelnet over a QTcpSocket.
// Everything happens through the message loop: Connect() only starts connecting, received data
// arrives as OnDataAvailable calls while the loop runs, and sent text is written out as the loop
// runs (send() also pushes out at once what the socket can take without blocking).
#include "link/TelnetProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;

namespace bl {

// What the command channel needs of a telnet connection.
class TelnetTransport {
public:
    virtual ~TelnetTransport() = default;
    // Queues bytes for the box (a failed or closed connection: PlatformError).
    virtual void send(const QByteArray &bytes) = 0;
    // The connection is up (connected and not closed by either side).
    virtual bool isConnected() const = 0;
};

class TelnetClient : public QObject, public TelnetTransport {
    Q_OBJECT
public:
    explicit TelnetClient(QObject *parent = nullptr);
    ~TelnetClient() override;

    QString Host;
    quint16 Port = 23;

    // Starts connecting to Host:Port (a connection still open is dropped first); the connect
    // completes while the message loop runs. The telnet options start afresh.
    void Connect();
    // Closes the connection (what was queued is still written); nothing happens when none is open.
    void Close();
    // A connection attempt is running (looking the host up or connecting).
    bool isConnecting() const;
    bool isConnected() const override;
    // Sends text with IAC escaping; PlatformError when the connection is not up.
    void send(const QByteArray &bytes) override;

    // Received text of one packet, telnet commands removed (called only with text, never empty).
    std::function<void(const QByteArray &)> OnDataAvailable;
    // The connection came up / went down (also after a failed connect).
    std::function<void()> OnSessionConnected;
    std::function<void()> OnSessionClosed;

    const QByteArray &terminalType() const { return protocol_.terminalType(); }
    // Offers the window size to the box (for an interactive terminal); see TelnetProtocol.
    void setWindowSize(int columns, int rows) { protocol_.setWindowSize(columns, rows); }

private:
    void readPending();
    void setKeepAlive();

    QTcpSocket *socket_;
    bool up_ = false;
    TelnetProtocol protocol_;
};

} // namespace bl
