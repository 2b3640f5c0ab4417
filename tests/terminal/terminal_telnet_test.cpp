// The terminal's telnet session against a scripted server on a loopback address.
#include "app/terminal/TelnetClientTransport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using bl::TelnetClientTransport;

namespace {

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa',
               SE = '\xf0';
constexpr char ECHO = 1, SGA = 3, STATUS = 5, TTYPE = 24, NAWS = 31, LINEMODE = 34;

QByteArray cmd(char verb, char option) {
    // The empty QByteArray comes first so that + appends; char + char alone would add the codes as
    // integers.
    return QByteArray() + IAC + verb + option;
}

class TelnetSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.3.201")), 0))
            << server.errorString().toStdString();
        transport.setPort(server.serverPort());
        transport.connectTo(QStringLiteral("127.0.3.201"));
        ASSERT_TRUE(server.waitForNewConnection(10000));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return transport.isConnected(); }, 10000));
    }

    // What the server has received until `until` holds (or 10 s passed).
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &until) {
        (void)QTest::qWaitFor(
            [&] {
                // Bytes stay in fromClient between calls, so a later condition also sees what
                // earlier calls received; after the time limit the caller gets whatever has come
                // and has to test it.
                fromClient += peer->readAll();
                return until(fromClient);
            },
            10000);
        return fromClient;
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    // Declared after server, so the client is destroyed first, while the peer socket, which the
    // server owns, still exists.
    TelnetClientTransport transport;
    QByteArray fromClient;
};

TEST_F(TelnetSession, NegotiatesTerminalTypeWindowSizeEchoAndGoAhead) {
    // A DO is refused with WONT and a WILL with DONT. ECHO is tried in both directions, because
    // the client must refuse to echo itself and yet accept the server's echo.
    peer->write(cmd(DO, ECHO) + cmd(DO, NAWS) + cmd(WILL, ECHO) + cmd(WILL, SGA) + cmd(DO, TTYPE) +
                cmd(DO, LINEMODE) + cmd(WILL, STATUS));
    // Asks for the terminal type that DO TTYPE above made the client offer; the reply carries code
    // 0 and the name.
    peer->write(QByteArray() + IAC + SB + TTYPE + '\x01' + IAC + SE);
    const QByteArray expected[] = {
        cmd(WONT, ECHO), // the client does not echo
        cmd(WILL, NAWS), // it tells its size …
        QByteArray() + IAC + SB + NAWS + '\0' + '\x50' + '\0' + '\x19' + IAC + SE, // 80 x 25
        cmd(DO, ECHO), // the server echoes
        cmd(DO, SGA),  // no go-ahead
        cmd(WILL, TTYPE),
        QByteArray() + IAC + SB + TTYPE + '\0' + "VT100" + IAC + SE,
        cmd(WONT, LINEMODE), // the rest is refused
        cmd(DONT, STATUS),
    };
    // All nine answers are looked for anywhere in the stream, so their order is left open; the
    // loop below names each one that is missing.
    const QByteArray got = readUntil([&](const QByteArray &b) {
        return std::all_of(std::begin(expected), std::end(expected),
                           [&](const QByteArray &e) { return b.contains(e); });
    });
    for (const QByteArray &e : expected)
        EXPECT_TRUE(got.contains(e))
            << e.toHex(' ').constData() << " in " << got.toHex(' ').constData();
}

TEST_F(TelnetSession, DataBothWays) {
    QSignalSpy packets(&transport, &TelnetClientTransport::received);
    // The command in the middle of the text has to vanish and the doubled IAC has to become a
    // single 255.
    peer->write(QByteArray("login: ") + cmd(WILL, ECHO) + "a" + IAC + IAC + "b\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return packets.count() > 0; }, 10000));
    // TCP keeps no packet borders, so the pieces are joined before they are compared.
    QByteArray data;
    for (const auto &args : packets)
        data += args.at(0).toByteArray();
    // The literal is split because b is a hex digit: written in one piece, \xffb would be read as
    // a single escape.
    EXPECT_EQ(data, QByteArray("login: a\xff"
                               "b\r\n"));

    // bytes go out as they stand, a bare CR stays bare; only 255 is doubled
    transport.send(QByteArray("root\r") + '\xff' + "x");
    const QByteArray got = readUntil([](const QByteArray &b) { return b.endsWith('x'); });
    // The reply to WILL ECHO may precede the text, so only the end is compared.
    EXPECT_TRUE(got.endsWith(QByteArray("root\r") + IAC + IAC + "x")) << got.toHex(' ').constData();
}

TEST_F(TelnetSession, ThePeerEndingTheSessionIsReported) {
    QSignalSpy closed(&transport, &TelnetClientTransport::disconnected);
    QSignalSpy failed(&transport, &TelnetClientTransport::failed);
    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 10000));
    EXPECT_FALSE(transport.isConnected());
    // An orderly end by the server counts as a disconnect and must not be reported as a failure
    // too.
    EXPECT_EQ(failed.count(), 0);
    transport.send("ignored"); // nothing, no crash
}

TEST_F(TelnetSession, ALocalCloseRaisesNothing) {
    QSignalSpy closed(&transport, &TelnetClientTransport::disconnected);
    QSignalSpy failed(&transport, &TelnetClientTransport::failed);
    transport.close();
    EXPECT_FALSE(transport.isConnected());
    // Lets the event loop run, so that a signal raised late would be counted.
    QTest::qWait(50);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    // and the server sees the connection end
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 10000));
}

TEST_F(TelnetSession, ConnectingAgainStartsAFreshSession) {
    transport.connectTo(QStringLiteral("127.0.3.201"));
    ASSERT_TRUE(server.waitForNewConnection(10000));
    // peer still points to the first connection, so the new session needs its own socket.
    QTcpSocket *second = server.nextPendingConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return transport.isConnected(); }, 10000));
    QSignalSpy packets(&transport, &TelnetClientTransport::received);
    second->write("again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return packets.count() > 0; }, 10000));
    EXPECT_EQ(packets.at(0).at(0).toByteArray(), "again");
}

TEST(TelnetConnect, ARefusedConnectionFails) {
    quint16 port = 0;
    {
        QTcpServer probe; // a port that nobody listens on any more
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.3.201")), 0));
        // Read while the probe still listens, because its destructor at the end of the block
        // closes the port.
        port = probe.serverPort();
    }
    TelnetClientTransport transport;
    transport.setPort(port);
    QSignalSpy connected(&transport, &TelnetClientTransport::connected);
    QSignalSpy failed(&transport, &TelnetClientTransport::failed);
    QSignalSpy closed(&transport, &TelnetClientTransport::disconnected);
    transport.connectTo(QStringLiteral("127.0.3.201"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 10000));
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(connected.count(), 0);
    // A connection that never stood must not be reported as lost as well.
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(transport.isConnected());
    EXPECT_EQ(TelnetClientTransport::DefaultPort, 23);
}

} // namespace
