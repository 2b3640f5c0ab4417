#pragma once
#include "app/terminal/TerminalTransport.h"
#include "link/TelnetClient.h"

namespace bl {

// The terminal's telnet session, on the program's telnet client (TelnetClient): the terminal
// type is "VT100" and the window size 80 x 25 is offered to the box.
class TelnetClientTransport : public TerminalTransport {
    Q_OBJECT
public:
    explicit TelnetClientTransport(QObject *parent = nullptr);
    ~TelnetClientTransport() override;

    void connectTo(const QString &host) override;
    void close() override;
    bool isConnected() const override;
    void send(const QByteArray &bytes) override;

    TelnetClient &client() { return client_; }
    // The TCP port; the telnet port unless a test points it elsewhere.
    void setPort(quint16 port) { client_.Port = port; }
    static constexpr quint16 DefaultPort = 23;

private:
    TelnetClient client_;
    bool wanted_ = false; // a session was asked for and not closed since
    bool open_ = false;   // connected() was raised for it
};

} // namespace bl
