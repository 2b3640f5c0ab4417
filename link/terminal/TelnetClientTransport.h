#pragma once
#include "link/TelnetClient.h"
#include "link/terminal/TerminalTransport.h"

namespace bl {

// The terminal's session on the program's shared telnet client (TelnetClient).
//
// Pass it to TTelnetForm / TTnEmulVT to use it instead of the terminal's own TerminalTelnet.
// TelnetClient answers the terminal type with "VT100" but does not tell the box the window
// size, so the box's programs assume their default size (80 x 24) there.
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

private:
    TelnetClient client_;
    bool wanted_ = false; // a session was asked for and not closed since
    bool open_ = false;   // connected() was raised for it
};

} // namespace bl
