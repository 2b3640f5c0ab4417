#pragma once
#include "app/terminal/TerminalTransport.h"

#include <QStringList>

// A transport the test drives by hand: it records what the terminal sends and delivers the
// packets the test gives it, as the box's telnet session would.
class FakeTransport : public bl::TerminalTransport {
public:
    QStringList hosts; // every connectTo
    QByteArray sent;   // every byte sent while connected
    int sendsWhileClosed = 0;
    int closes = 0;
    bool answerConnect = true; // connectTo succeeds at once

    void connectTo(const QString &host) override {
        hosts << host;
        open = answerConnect;
        if (open)
            emit connected();
    }
    void close() override {
        ++closes;
        open = false;
    }
    bool isConnected() const override { return open; }
    void send(const QByteArray &bytes) override {
        if (open)
            sent += bytes;
        else
            ++sendsWhileClosed;
    }

    void deliver(const QByteArray &packet) { emit received(packet); }
    void dropByPeer() {
        open = false;
        emit disconnected();
    }
    QByteArray takeSent() { return std::exchange(sent, {}); }

    bool open = false;
};
