#pragma once
// The telnet protocol (RFC 854) of our telnet client, on libtelnet: IAC escapes, option
// negotiation and the terminal type. It has no socket: received bytes go in through feed(), the
// bytes to send come out through the Send callback. The client never echoes locally: it lets the
// box echo (DO ECHO) and suppress go-ahead, announces the terminal type on request and refuses
// every other option (the window size only when one is set).
#include <QByteArray>
#include <functional>

struct telnet_t;
union telnet_event_t;

namespace bl {

class TelnetProtocol {
public:
    explicit TelnetProtocol(QByteArray terminalType = QByteArrayLiteral("VT100"));
    ~TelnetProtocol();
    TelnetProtocol(const TelnetProtocol &) = delete;
    TelnetProtocol &operator=(const TelnetProtocol &) = delete;

    // Bytes to put on the wire (negotiation answers and escaped text).
    std::function<void(const QByteArray &)> Send;
    // A protocol error libtelnet cannot recover from; the connection should be dropped.
    std::function<void()> Failed;

    // Reads received bytes; returns the text they carried (telnet commands removed, IAC IAC as
    // one 255 byte). Negotiation answers go out through Send while it reads.
    QByteArray feed(const QByteArray &received);
    // Sends text: every 255 byte is doubled, nothing else is changed (CR stays a bare CR).
    void sendText(const QByteArray &text);
    // Starts afresh for a new connection.
    void reset();
    // Offers the window size (NAWS) to the box: an interactive terminal sets it, the command
    // channel does not. Zero columns: no size is offered. Starts afresh.
    void setWindowSize(int columns, int rows);

    const QByteArray &terminalType() const { return terminalType_; }

private:
    static void handler(telnet_t *telnet, telnet_event_t *event, void *user);
    void onEvent(telnet_event_t *event);

    QByteArray terminalType_;
    telnet_t *telnet_ = nullptr;
    QByteArray *received_ = nullptr;
    int columns_ = 0;
    int rows_ = 0;
};

} // namespace bl
