/*
 * Turns the telnet client's callbacks into the terminal's transport signals. Two flags filter
 * them: wanted_ lets events through only for a session the terminal still wants, and open_ tells a
 * session that was lost from an attempt that never opened. connectTo() and close() clear both
 * flags before touching the client, so ending a session on purpose raises no signal.
 */
#include "app/terminal/TelnetClientTransport.h"
#include "core/Errors.h"

namespace bl {

TelnetClientTransport::TelnetClientTransport(QObject *parent) : TerminalTransport(parent) {
    client_.setWindowSize(80, 25);
    client_.OnDataAvailable = [this](const QByteArray &text) {
        if (wanted_)
            emit received(text);
    };
    client_.OnSessionConnected = [this] {
        if (!wanted_)
            return;
        open_ = true;
        emit connected();
    };
    client_.OnSessionClosed = [this] {
        if (!wanted_)
            return; // our own close()
        // Both flags are reset before a signal goes out, so a slot that calls connectTo() straight
        // away keeps the state it sets.
        wanted_ = false;
        if (std::exchange(open_, false))
            emit disconnected();
        else
            emit failed(QStringLiteral("Cannot connect to %1").arg(client_.Host));
    };
}

TelnetClientTransport::~TelnetClientTransport() {
    wanted_ = false;
}

void TelnetClientTransport::connectTo(const QString &host) {
    wanted_ = false; // dropping a session still open raises nothing
    open_ = false;
    client_.Host = host;
    client_.Connect();
    wanted_ = true;
}

void TelnetClientTransport::close() {
    wanted_ = false;
    open_ = false;
    client_.Close();
}

bool TelnetClientTransport::isConnected() const {
    return wanted_ && client_.isConnected();
}

void TelnetClientTransport::send(const QByteArray &bytes) {
    if (!isConnected() || bytes.isEmpty())
        return;
    try {
        client_.send(bytes);
    } catch (const PlatformError &) {
        // the connection went down meanwhile; its closing is reported by the client
    }
}

} // namespace bl
