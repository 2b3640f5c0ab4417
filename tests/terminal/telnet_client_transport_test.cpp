// The terminal on the program's shared telnet client, against a scripted server.
#include "app/terminal/TTnEmulVT.h"
#include "app/terminal/TelnetClientTransport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using bl::TelnetClientTransport;

namespace {

const QString kHost = QStringLiteral("127.0.3.202");

class OnTelnetClient : public ::testing::Test {
protected:
    // The port has to be in place before startSession connects, and the listener has to be up
    // before that, because port 0 lets the system pick a free one that is known only after listen.
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress(kHost), 0));
        auto owned = std::make_unique<TelnetClientTransport>();
        // The terminal takes ownership of the transport below, so this plain pointer is valid only
        // while term lives.
        transport = owned.get();
        transport->client().Port = server.serverPort();
        term = std::make_unique<bl::TTnEmulVT>(nullptr, std::move(owned));
        term->setHost(kHost);
        term->startSession();
        ASSERT_TRUE(server.waitForNewConnection(10000));
        peer = server.nextPendingConnection();
        // The server can accept before the client side has handled its own connected event, so the
        // tests begin only when the terminal reports the connection too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return term->isConnected(); }, 10000));
    }

    QByteArray readUntil(const QByteArray &end) {
        (void)QTest::qWaitFor(
            [&] {
                fromClient += peer->readAll();
                return fromClient.endsWith(end);
            },
            10000);
        return fromClient;
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    TelnetClientTransport *transport = nullptr;
    std::unique_ptr<bl::TTnEmulVT> term;
    QByteArray fromClient;
};

TEST_F(OnTelnetClient, ShowsWhatArrivesAndSendsKeysAsTheyStand) {
    QSignalSpy packets(term.get(), &bl::TTnEmulVT::dataAvailable);
    // IAC WILL ECHO precedes the text: the three negotiation bytes must not reach the screen, and
    // row 1 reads "login:" although a blank was sent after the colon.
    peer->write("\xff\xfb\x01login: ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return packets.count() > 0; }, 10000));
    EXPECT_EQ(term->rowText(1), "login:");
    QTest::keyClicks(term.get(), QStringLiteral("root"));
    QTest::keyClick(term.get(), Qt::Key_Return);
    // Answers to the negotiation may come first, so only the end is compared.
    EXPECT_TRUE(readUntil("root\r").endsWith("root\r"));
}

TEST_F(OnTelnetClient, ThePeerClosingIsShown) {
    QSignalSpy closed(term.get(), &bl::TTnEmulVT::sessionClosed);
    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 10000));
    EXPECT_FALSE(term->isConnected());
    EXPECT_EQ(term->rowText(2), "Connection closed.");
}

TEST_F(OnTelnetClient, ALocalCloseRaisesNothing) {
    QSignalSpy closed(term.get(), &bl::TTnEmulVT::sessionClosed);
    QSignalSpy failed(term.get(), &bl::TTnEmulVT::sessionFailed);
    term->endSession();
    EXPECT_FALSE(term->isConnected());
    // Gives a signal that is merely queued the time to arrive before the counts are taken.
    QTest::qWait(50);
    EXPECT_EQ(closed.count() + failed.count(), 0);
    term->sendBytes("x"); // nothing, no exception
}

TEST(OnTelnetClientRefused, AFailedConnectIsShown) {
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(kHost), 0));
        // The probe closes at the end of this block, which leaves a port number with no listener
        // behind it.
        port = probe.serverPort();
    }
    auto owned = std::make_unique<TelnetClientTransport>();
    owned->client().Port = port;
    bl::TTnEmulVT term(nullptr, std::move(owned));
    QSignalSpy failed(&term, &bl::TTnEmulVT::sessionFailed);
    term.setHost(kHost);
    term.startSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 10000));
    EXPECT_TRUE(term.rowText(2).startsWith("Connection failed: ")) << term.rowText(2).toStdString();
}

} // namespace
