/*
 * Wraps one libtelnet state and turns its events into returned text and callbacks. Both feed and
 * sendText hand bytes to libtelnet, which calls handler back before they return; onEvent then
 * collects text for feed or passes wire bytes to Send. The state remembers negotiated options and
 * half-read commands, so it is replaced for each new connection.
 */
#include "link/TelnetProtocol.h"

#include <libtelnet.h>

namespace bl {

namespace {
// Options we agree to: we announce our terminal type; the box echoes and suppresses go-ahead.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
// The same, and we tell the box our window size when it asks.
const telnet_telopt_t kOptionsWithSize[] = {
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
} // namespace

// Creates the libtelnet state at once, so feed and sendText can rely on it without a reset by the
// caller.
TelnetProtocol::TelnetProtocol(QByteArray terminalType) : terminalType_(std::move(terminalType)) {
    reset();
}

TelnetProtocol::~TelnetProtocol() {
    if (telnet_)
        telnet_free(telnet_);
}

void TelnetProtocol::reset() {
    if (telnet_)
        telnet_free(telnet_);
    // The option table is fixed when the state is created, which is why setWindowSize has to come
    // through here too.
    telnet_ =
        telnet_init(columns_ > 0 ? kOptionsWithSize : kOptions, &TelnetProtocol::handler, 0, this);
}

void TelnetProtocol::setWindowSize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    reset();
}

QByteArray TelnetProtocol::feed(const QByteArray &received) {
    QByteArray text;
    // Kept so that a feed started from a callback during this one collects into its own buffer and
    // then gives this one back.
    QByteArray *outer = received_;
    received_ = &text;
    telnet_recv(telnet_, received.constData(), static_cast<size_t>(received.size()));
    received_ = outer;
    return text;
}

void TelnetProtocol::sendText(const QByteArray &text) {
    telnet_send(telnet_, text.constData(), static_cast<size_t>(text.size()));
}

void TelnetProtocol::handler(telnet_t *, telnet_event_t *event, void *user) {
    static_cast<TelnetProtocol *>(user)->onEvent(event);
}

void TelnetProtocol::onEvent(telnet_event_t *event) {
    switch (event->type) {
    case TELNET_EV_DATA:
        if (received_)
            received_->append(event->data.buffer, static_cast<qsizetype>(event->data.size));
        break;
    case TELNET_EV_SEND:
        if (Send)
            Send(QByteArray(event->data.buffer, static_cast<qsizetype>(event->data.size)));
        break;
    case TELNET_EV_DO:
        if (event->neg.telopt == TELNET_TELOPT_NAWS && columns_ > 0) {
            // Two bytes for each number, high byte first: 300 columns and 24 rows give 1, 44, 0,
            // 24.
            const char size[4] = {static_cast<char>(columns_ >> 8),
                                  static_cast<char>(columns_ & 0xff), static_cast<char>(rows_ >> 8),
                                  static_cast<char>(rows_ & 0xff)};
            telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
        }
        break;
    case TELNET_EV_TTYPE:
        if (event->ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(telnet_, terminalType_.constData());
        break;
    case TELNET_EV_ERROR:
        if (Failed)
            Failed();
        break;
    default:
        break;
    }
}

} // namespace bl
