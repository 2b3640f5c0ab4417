// The FTP client against real servers: pyftpdlib (the simulated box's server) and vsftpd, each
// on a loopback address of its own, port 21. The same tests run against both.
#include "link/FtpClient.h"
#include "tests/link/support/Peers.h"
#include "tests/support/NeedsRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bl;
using bl::test::FtpPeer;

namespace {

// A file that cannot be opened fails the test but not at once: the helper goes on and returns
// empty bytes.
QByteArray readAll(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The ASSERT macros need a function that returns void, and they leave just this helper; the
// calling test runs on after a failure.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every byte value, CR LF and lone LF and CR, and random bytes: a transfer that is not byte for
// byte (ASCII mode, a lost block) shows.
QByteArray binaryPayload(qsizetype size) {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b += static_cast<char>(i);
    b += "\r\n\n\r\r\n";
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator rng(4711);
    while (b.size() < size)
        b += static_cast<char>(rng.bounded(256));
    // The fixed part is 262 bytes long; a smaller size would cut into it and lose some of the byte
    // values.
    b.truncate(size);
    return b;
}

class FtpAgainst : public ::testing::TestWithParam<FtpPeer::Kind> {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(test::peersUnavailable().isEmpty(), test::peersUnavailable().toStdString());
        peer = std::make_unique<FtpPeer>(GetParam());
        ftp.Host = peer->ip();
        ftp.Username = peer->user();
        ftp.Password = peer->password();
        ftp.ReplyTimeoutMs = 10000;
        ftp.DataTimeoutMs = 10000;
        ftp.OnConnected = [this] { events << "connected"; };
        ftp.OnDisconnected = [this] { events << "disconnected"; };
        ftp.OnWork = [this](WorkMode mode, qint64 count) { work.push_back({mode, count}); };
    }
    void connect() {
        ftp.Connect();
        ASSERT_TRUE(ftp.Connected());
    }

    std::unique_ptr<FtpPeer> peer;
    FtpClient ftp;
    QStringList events;
    std::vector<std::pair<WorkMode, qint64>> work;
    QTemporaryDir local;
};

TEST_P(FtpAgainst, LogsInAndQuits) {
    connect();
    EXPECT_EQ(events, QStringList({"connected"}));
    EXPECT_EQ(ftp.RetrieveCurrentDir(), "/");
    // The inner handler checks the text and throws on, so that the outer macro can check the type
    // as well. The second Connect is refused without harming the open session, as the Noop below
    // shows.
    EXPECT_THROW(
        {
            try {
                ftp.Connect();
            } catch (const PlatformError &e) {
                EXPECT_EQ(e.text(), "Already connected.");
                throw;
            }
        },
        PlatformError);
    ftp.Noop();
    ftp.Quit();
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(events, QStringList({"connected", "disconnected"}));
    ftp.Quit(); // not connected: nothing is sent, nothing fails
    EXPECT_EQ(events.size(), 2);
    connect(); // a new session after a quit
    EXPECT_EQ(events.size(), 3);
}

// The TCP connection stands before the login is judged, so both events are raised although Connect
// fails. The exception carries the server's 530 and its text, which must not repeat the password.
TEST_P(FtpAgainst, WrongPasswordCarriesTheServersTextAndDropsTheConnection) {
    ftp.Password = "not the password";
    try {
        ftp.Connect();
        FAIL() << "logged in with a wrong password";
    } catch (const FtpError &e) {
        EXPECT_EQ(e.code(), 530);
        EXPECT_FALSE(e.text().isEmpty());
        EXPECT_FALSE(e.text().contains("not the password"));
    }
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(events, QStringList({"connected", "disconnected"}));
}

TEST_P(FtpAgainst, UploadAndDownloadAreByteForByte) {
    connect();
    // 307217 bytes: large enough for several blocks, and with the odd 17 the last one is not full.
    const QByteArray payload = binaryPayload(300 * 1024 + 17);
    writeAll(local.filePath("up.bin"), payload);
    ftp.Put(local.filePath("up.bin"), "/up.bin");
    EXPECT_EQ(readAll(peer->hostPath("/up.bin")), payload);
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(work.back().second, payload.size());
    // Each report must be larger than the one before and must carry the direction of the transfer;
    // the last equals the file size.
    for (size_t i = 0; i < work.size(); ++i) {
        EXPECT_EQ(work[i].first, WorkMode::Write);
        if (i > 0) {
            EXPECT_GT(work[i].second, work[i - 1].second);
        }
    }
    EXPECT_EQ(ftp.Size("/up.bin"), payload.size());

    work.clear();
    ftp.Get("/up.bin", local.filePath("down.bin"));
    EXPECT_EQ(readAll(local.filePath("down.bin")), payload);
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(work.back(), std::make_pair(WorkMode::Read, qint64(payload.size())));

    // A second upload replaces the file; a relative path is taken from the starting folder.
    writeAll(local.filePath("small"), "abc");
    ftp.Put(local.filePath("small"), "up.bin");
    EXPECT_EQ(readAll(peer->hostPath("/up.bin")), "abc");

    // An empty file.
    writeAll(local.filePath("empty"), "");
    ftp.Put(local.filePath("empty"), "/empty");
    EXPECT_EQ(ftp.Size("/empty"), 0);
    ftp.Get("/empty", local.filePath("empty.down"));
    // An empty download must still create the file: readAll fails the test when there is nothing
    // to open.
    EXPECT_EQ(readAll(local.filePath("empty.down")), "");
}

// The check for an existing local file comes before the server is asked, so the refusal costs
// nothing and the same session can fetch the file under another name.
TEST_P(FtpAgainst, DownloadNeverOverwrites) {
    connect();
    writeAll(peer->hostPath("/f"), "box file");
    writeAll(local.filePath("there"), "mine");
    try {
        ftp.Get("/f", local.filePath("there"));
        FAIL() << "overwrote a local file";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.text(), "Destination file already exists.");
    }
    EXPECT_EQ(readAll(local.filePath("there")), "mine");
    EXPECT_TRUE(ftp.Connected()) << "refused before any command";
    ftp.Get("/f", local.filePath("new"));
    EXPECT_EQ(readAll(local.filePath("new")), "box file");
}

// A refused download is an ordinary reply of the server: 550 reaches the caller as FtpError, no
// empty local file stays behind and the connection is kept.
TEST_P(FtpAgainst, FailedDownloadLeavesNoLocalFile) {
    connect();
    try {
        ftp.Get("/missing", local.filePath("missing"));
        FAIL();
    } catch (const FtpError &e) {
        EXPECT_EQ(e.code(), 550);
        EXPECT_FALSE(e.text().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(local.filePath("missing")));
    ftp.Noop(); // the session goes on
}

TEST_P(FtpAgainst, DeleteSizeListSiteAndFolders) {
    connect();
    QDir(peer->root()).mkpath("tmp/sub");
    writeAll(peer->hostPath("/tmp/a"), "12345");
    writeAll(peer->hostPath("/tmp/b c"), "x");

    EXPECT_EQ(ftp.Size("/tmp/a"), 5);
    // A missing file is not an error for Size but the answer -1, so callers can use it to test for
    // existence.
    EXPECT_EQ(ftp.Size("/tmp/missing"), -1);

    ftp.ChangeDir("/tmp");
    EXPECT_EQ(ftp.RetrieveCurrentDir(), "/tmp");
    QStringList names = ftp.List(".");
    names.sort();
    EXPECT_EQ(names, QStringList({"a", "b c", "sub"}));
    // Either outcome is accepted for an empty folder: no names, or a listing that the server
    // closed with 226.
    EXPECT_TRUE(ftp.List("sub").isEmpty() || ftp.LastReply().code == 226);
    EXPECT_THROW(ftp.ChangeDir("/nowhere"), FtpError);
    // A refused change leaves the session in the folder it was in.
    EXPECT_EQ(ftp.RetrieveCurrentDir(), "/tmp");

    ::chmod(peer->hostPath("/tmp/a").toLocal8Bit().constData(), 0600);
    // The mode was set to 0600 just before, so 0755 afterwards can come only from this command.
    ftp.Site("chmod 755 /tmp/a");
    struct stat st {};
    ASSERT_EQ(::stat(peer->hostPath("/tmp/a").toLocal8Bit().constData(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_THROW(ftp.Site("chmod 755 /tmp/missing"), FtpError);

    ftp.Delete("/tmp/a");
    EXPECT_FALSE(QFile::exists(peer->hostPath("/tmp/a")));
    EXPECT_EQ(ftp.Size("/tmp/a"), -1);
    try {
        ftp.Delete("/tmp/a");
        FAIL();
    } catch (const FtpError &e) {
        EXPECT_EQ(e.code(), 550);
    }
}

// FTP commands end at the line break, so such a name would arrive as two commands, the second
// deleting /tmp/keep. The client has to throw before it sends anything; the size of 4 for "kept"
// shows that the file and the session survived.
TEST_P(FtpAgainst, NamesWithLineBreaksNeverReachTheServer) {
    connect();
    QDir(peer->root()).mkpath("tmp");
    writeAll(peer->hostPath("/tmp/keep"), "kept");
    for (const QString &name :
         {QString("/tmp/x\r\nDELE /tmp/keep"), QString("/tmp/x\nDELE /tmp/keep")}) {
        EXPECT_THROW(ftp.Delete(name), bl::PlatformError);
        EXPECT_THROW(ftp.Size(name), bl::PlatformError);
    }
    EXPECT_EQ(ftp.Size("/tmp/keep"), 4) << "the connection stays usable and nothing was deleted";
}

// Two different failures: the server refuses the missing folder with a reply, hence FtpError,
// while the missing local file is the client's own finding. Both leave the session usable.
TEST_P(FtpAgainst, UploadToAMissingFolderFails) {
    connect();
    writeAll(local.filePath("x"), "x");
    EXPECT_THROW(ftp.Put(local.filePath("x"), "/no/such/folder/x"), FtpError);
    EXPECT_THROW(ftp.Put(local.filePath("not there"), "/x"), PlatformError);
    ftp.Noop();
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpAgainst,
                         ::testing::Values(FtpPeer::Kind::PyFtpdLib, FtpPeer::Kind::Vsftpd),
                         [](const auto &info) { return std::string(FtpPeer::name(info.param)); });

// Nothing listens on this address, so no connection comes about and neither event may be raised,
// in contrast to a login that fails after connecting.
TEST(FtpNoServer, ConnectFailsWithoutEvents) {
    test::LoopbackAddress nobody;
    FtpClient ftp;
    int events = 0;
    ftp.Host = nobody.ip();
    ftp.OnConnected = [&] { ++events; };
    ftp.OnDisconnected = [&] { ++events; };
    EXPECT_THROW(ftp.Connect(), PlatformError);
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(events, 0);
}

// pyftpdlib serves every session from its one process: stopping it drops the connection (a
// vsftpd session process would outlive its listener).
TEST(FtpServerGone, EndsTheCallAndRaisesDisconnected) {
    BL_SKIP_UNLESS(test::peersUnavailable().isEmpty(), test::peersUnavailable().toStdString());
    auto peer = std::make_unique<FtpPeer>(FtpPeer::Kind::PyFtpdLib);
    FtpClient ftp;
    QStringList events;
    ftp.Host = peer->ip();
    ftp.Username = peer->user();
    ftp.Password = peer->password();
    ftp.OnConnected = [&] { events << "connected"; };
    ftp.OnDisconnected = [&] { events << "disconnected"; };
    ftp.Connect();
    peer.reset();
    EXPECT_THROW(ftp.Noop(), PlatformError);
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(events, QStringList({"connected", "disconnected"}));
}

// ---- edge cases of a scripted peer ---------------------------------------------------------

class ScriptedFtp : public ::testing::Test {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(test::peersUnavailable().isEmpty(), test::peersUnavailable().toStdString());
    }
    void aim(const test::ScriptedFtpPeer &peer) {
        ftp.Host = peer.ip();
        ftp.Username = "root";
        ftp.Password = "pw";
        ftp.ReplyTimeoutMs = 1500;
        ftp.DataTimeoutMs = 1500;
        ftp.ConnectTimeoutMs = 1500;
        ftp.OnConnected = [this] { events << "connected"; };
        ftp.OnDisconnected = [this] { events << "disconnected"; };
    }
    // What an upload the server refused left: the count the progress last reported and how
    // long the upload took.
    struct Refused {
        qint64 reported = 0;
        qint64 elapsedMs = 0;
    };
    // Uploads a file of size bytes to a server that refuses it, with bounds longer than the test
    // may take (the refusal must end the upload, not a bound): the upload fails with the server's
    // code and text. Call it inside ASSERT_NO_FATAL_FAILURE.
    void uploadIsRefused(const test::ScriptedFtpPeer &peer, qint64 size, int code,
                         const QString &text, Refused &out) {
        aim(peer);
        ftp.ReplyTimeoutMs = 20000;
        ftp.DataTimeoutMs = 20000;
        ftp.OnWork = [&out](WorkMode, qint64 n) { out.reported = n; };
        ftp.Connect();
        writeAll(local.filePath("img"), binaryPayload(size));
        QElapsedTimer clock;
        clock.start();
        try {
            ftp.Put(local.filePath("img"), "/tmp/img");
            FAIL() << "the server refused the upload";
        } catch (const FtpError &e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_EQ(e.text(), text);
        }
        out.elapsedMs = clock.elapsed();
        ftp.OnWork = nullptr;
    }
    FtpClient ftp;
    QStringList events;
    QTemporaryDir local;
};

TEST_F(ScriptedFtp, ExactCommandsMultiLineRepliesAndTheDataAddress) {
    test::ScriptedFtpPeer peer("multiline");
    aim(peer);
    ftp.Connect();
    writeAll(local.filePath("f"), binaryPayload(70000));
    // The PASV reply names another address; the data connection still goes to the box. The 426
    // ends the upload with the server's text; the 226 behind it is not taken for the answer to
    // the next command.
    try {
        ftp.Put(local.filePath("f"), "/tmp/f");
        FAIL() << "a 426 is a failed upload";
    } catch (const FtpError &e) {
        EXPECT_EQ(e.code(), 426);
        EXPECT_EQ(e.text(), "connection closed; transfer aborted");
    }
    // Were the leftover 226 taken as the answer here, the result would not be -1.
    EXPECT_EQ(ftp.Size("/tmp/f"), -1) << "550 to SIZE gives -1";
    ftp.Quit();
    // Quit may return before the peer has noted the last command, so it gets a moment before its
    // list is read.
    QThread::msleep(200);
    // The comparison includes upper and lower case and the order of the commands. DATA 70000 is
    // the peer's note of the bytes received, so the whole payload arrived even though the upload
    // counts as failed.
    EXPECT_EQ(peer.commands(), QStringList({"user root", "pass pw", "type I", "syst", "PASV",
                                            "STOR /tmp/f", "DATA 70000", "SIZE /tmp/f", "Quit"}));
}

TEST_F(ScriptedFtp, UploadTheServerRefusesEndsAtOnceWithItsReply) {
    test::ScriptedFtpPeer peer("stor-full");
    const qint64 size = 204800;
    Refused refused;
    ASSERT_NO_FATAL_FAILURE(
        uploadIsRefused(peer, size, 426, "Failure writing network stream.", refused));
    EXPECT_LT(refused.elapsedMs, 10000);
    // The count never reached the total: the server did not confirm the file.
    EXPECT_LT(refused.reported, size);
    EXPECT_TRUE(ftp.Connected());
    EXPECT_EQ(ftp.Size("/tmp/img"), -1);
}

// A server that ends the upload with a reply while the client still sends (its disk filled, it
// gave up on the file) and leaves the data connection open, taking what still comes: the upload
// ends at the reply, not after the rest of the file.
struct MidUploadRefusal {
    const char *name;
    int code;
    const char *text;
};

void PrintTo(const MidUploadRefusal &c, std::ostream *os) {
    *os << c.name;
}

class UploadRefusedMidway : public ScriptedFtp,
                            public ::testing::WithParamInterface<MidUploadRefusal> {};

TEST_P(UploadRefusedMidway, EndsAtTheReplyWithItsText) {
    const MidUploadRefusal &c = GetParam();
    test::ScriptedFtpPeer peer(QStringLiteral("stor-refuse-%1").arg(c.code));
    const qint64 size = 16 * 1024 * 1024;
    Refused refused;
    ASSERT_NO_FATAL_FAILURE(uploadIsRefused(peer, size, c.code, c.text, refused));
    // The peer counts what came after its reply; it logs the count once the data connection
    // has gone.
    QElapsedTimer clock;
    clock.start();
    QString after;
    while (after.isEmpty() && clock.elapsed() < 10000) {
        for (const QString &line : peer.commands())
            if (line.startsWith("AFTER "))
                after = line;
        QThread::msleep(20);
    }
    ASSERT_FALSE(after.isEmpty()) << "the data connection stayed open";
    const qint64 sentAfter = after.mid(6).toLongLong();
    EXPECT_LT(sentAfter, size / 8) << "the client went on sending after the reply: "
                                   << peer.commands().join("|").toStdString();
    EXPECT_LT(refused.reported, size / 8);
    // The control connection is in step: the next command gets its own answer.
    EXPECT_TRUE(ftp.Connected());
    EXPECT_EQ(ftp.Size("/tmp/img"), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UploadRefusedMidway,
    ::testing::Values(MidUploadRefusal{"Aborted426", 426, "Connection closed; transfer aborted."},
                      MidUploadRefusal{"LocalError451", 451,
                                       "Requested action aborted: local error in processing."},
                      MidUploadRefusal{"NoStorage452", 452,
                                       "Insufficient storage space in system."}),
    [](const auto &info) { return std::string(info.param.name); });

// The connection is made but the greeting does not come. The timeout must close it again, which is
// why both events appear.
TEST_F(ScriptedFtp, SilentServerTimesOut) {
    test::ScriptedFtpPeer peer("stall-greeting");
    aim(peer);
    try {
        ftp.Connect();
        FAIL();
    } catch (const PlatformError &e) {
        EXPECT_TRUE(e.text().contains("did not answer")) << e.text().toStdString();
    }
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(events, QStringList({"connected", "disconnected"}));
}

// Data stops in the middle of the download. The partly written file is removed and, unlike after a
// 550, the connection is dropped.
TEST_F(ScriptedFtp, StalledDataConnectionTimesOutAndLeavesNoFile) {
    test::ScriptedFtpPeer peer("stall-data");
    aim(peer);
    ftp.Connect();
    EXPECT_THROW(ftp.Get("/tmp/cimg", local.filePath("cimg")), PlatformError);
    EXPECT_FALSE(QFile::exists(local.filePath("cimg")));
    EXPECT_FALSE(ftp.Connected());
}

} // namespace
