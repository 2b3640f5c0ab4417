#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

namespace bl {

// The byte stream under the terminal window: a telnet session to the box.
//
// The terminal only ever sees the session's data bytes; option negotiation, escaping of the
// protocol's special bytes and the socket belong to the implementation. Everything runs on the
// user-interface thread and is delivered through the event loop.
//
// Signals:
//  - received(data): a packet of session data arrived (one read from the network; the terminal
//    and its watchers examine each packet as it comes);
//  - connected(): the session is open;
//  - failed(message): connecting did not succeed (unknown host, refused, unreachable …);
//  - disconnected(): an open session was ended by the peer or the network.
// close() ends the session without raising any of them.
class TerminalTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TerminalTransport() override = default;

    // Starts connecting to the box's telnet service; an open session is closed first.
    virtual void connectTo(const QString &host) = 0;
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    // Sends raw session bytes; nothing goes out while not connected.
    virtual void send(const QByteArray &bytes) = 0;

signals:
    void received(const QByteArray &data);
    void connected();
    void failed(const QString &message);
    void disconnected();
};

} // namespace bl
