// The telnet protocol layer and the FTP reply parsing, without a network.
#include "link/FtpClient.h"
#include "link/TelnetProtocol.h"

#include <gtest/gtest.h>

using namespace bl;

namespace {

constexpr char IAC = '\xff', DO = '\xfd', DONT = '\xfe', WILL = '\xfb', WONT = '\xfc', SB = '\xfa',
               SE = '\xf0';
constexpr char TTYPE = 24, ECHO_ = 1, SGA = 3, NAWS = 31;

// The length is passed explicitly, so a zero byte inside the list stays part of the array, as in
// the terminal type answer below.
QByteArray bytes(std::initializer_list<char> list) {
    return QByteArray(list.begin(), list.size());
}

// Each test gets a fresh protocol object whose outgoing bytes pile up in sent, so a test clears
// sent between steps to compare one answer at a time.
class Telnet : public ::testing::Test {
protected:
    Telnet() {
        protocol.Send = [this](const QByteArray &b) { sent += b; };
    }
    TelnetProtocol protocol;
    QByteArray sent;
};

TEST_F(Telnet, TextPassesWithCommandsRemoved) {
    // A doubled IAC stands for one data byte 0xff. The literal is split because "\xffc" would read
    // the c as another hex digit.
    EXPECT_EQ(protocol.feed("ab" + bytes({IAC, IAC}) + "c\r\n"), "ab\xff"
                                                                 "c\r\n");
    EXPECT_EQ(protocol.feed(bytes({IAC, WILL, ECHO_}) + "BL>"), "BL>");
    // A command split across two packets.
    EXPECT_EQ(protocol.feed("x" + bytes({IAC})), "x");
    // The lone IAC fed before is remembered by the protocol object, so these two bytes complete
    // the command and only y is text.
    EXPECT_EQ(protocol.feed(bytes({WILL, SGA}) + "y"), "y");
}

TEST_F(Telnet, AnnouncesVt100WhenAsked) {
    protocol.feed(bytes({IAC, DO, TTYPE}));
    EXPECT_EQ(sent, bytes({IAC, WILL, TTYPE}));
    sent.clear();
    // In this subnegotiation 1 asks for the terminal type, and 0 in the answer introduces the
    // name.
    protocol.feed(bytes({IAC, SB, TTYPE, 1, IAC, SE}));
    EXPECT_EQ(sent, bytes({IAC, SB, TTYPE, 0}) + "VT100" + bytes({IAC, SE}));
}

TEST_F(Telnet, LetsTheBoxEchoAndRefusesTheRest) {
    protocol.feed(bytes({IAC, WILL, ECHO_}));
    EXPECT_EQ(sent, bytes({IAC, DO, ECHO_}));
    sent.clear();
    protocol.feed(bytes({IAC, DO, ECHO_}));
    EXPECT_EQ(sent, bytes({IAC, WONT, ECHO_})) << "no local echo";
    sent.clear();
    protocol.feed(bytes({IAC, DO, NAWS}));
    EXPECT_EQ(sent, bytes({IAC, WONT, NAWS}));
    sent.clear();
    protocol.feed(bytes({IAC, WILL, NAWS}));
    EXPECT_EQ(sent, bytes({IAC, DONT, NAWS}));
}

TEST_F(Telnet, SendingEscapesOnlyIac) {
    // The 0xff data byte goes out doubled so that the receiver does not take it for a command; the
    // carriage return goes out alone.
    protocol.sendText("a\xff"
                      "b\r");
    EXPECT_EQ(sent, "a\xff\xff"
                    "b\r");
}

// Feeds lines until the reply completes and leaves the rest unread. consumed counts the completing
// line too and stays untouched if none completes; the test then fails and gets an empty reply.
FtpReply parse(const QStringList &lines, int *consumed = nullptr) {
    FtpReplyParser p;
    int n = 0;
    for (const QString &l : lines) {
        ++n;
        if (p.addLine(l)) {
            if (consumed)
                *consumed = n;
            return p.reply();
        }
    }
    ADD_FAILURE() << "reply not complete";
    return {};
}

TEST(FtpReplies, SingleAndMultiLine) {
    FtpReply r = parse({"230 Login successful."});
    EXPECT_EQ(r.code, 230);
    EXPECT_EQ(r.text(), "Login successful.");

    int used = 0;
    // Only the code followed by a blank ends the reply, so "220-still" stays text with its code,
    // and the fourth line completes it before "331 next" is read.
    r = parse({"220-Welcome", "  to the box", "220-still", "220 ready", "331 next"}, &used);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(r.code, 220);
    EXPECT_EQ(r.text(), "Welcome\n  to the box\n220-still\nready");

    r = parse({"226"});
    EXPECT_EQ(r.code, 226);
    EXPECT_EQ(r.text(), "");

    // A line that starts with another code does not end a multi-line reply.
    r = parse({"211-Features", "213 inside", "211 End"});
    EXPECT_EQ(r.code, 211);
}

TEST(FtpReplies, GarbageIsAnError) {
    FtpReplyParser p;
    EXPECT_THROW(p.addLine("hello"), PlatformError);
    EXPECT_THROW(p.addLine("22 short"), PlatformError);
    EXPECT_THROW(p.addLine("2300 long"), PlatformError);
    // Digits of another script are no reply code (they would read as code 0).
    // Each place is looked at by itself: an Arabic-Indic three in one place only.
    for (const char *line :
         {"2\u0663\u0663 odd digits", "2\u06630 second place", "22\u0663 third place"})
        EXPECT_THROW(p.addLine(QString::fromUtf8(line)), PlatformError) << line;
}

// The control connection's bytes: a reply is cut from them the same way however they arrive,
// and one that outgrows the bound is refused even when it arrives complete in one read.
TEST(FtpReplies, FromReceivedBytes) {
    using Progress = FtpReplyParser::Progress;
    const QByteArray text = "220-Welcome\r\n  to the box\r\n220 ready\r\n331 next";
    FtpReplyParser whole;
    QByteArray pending = text;
    // addBytes removes the bytes it has used from pending.
    EXPECT_EQ(whole.addBytes(pending), Progress::Complete);
    EXPECT_EQ(whole.reply().text(), "Welcome\n  to the box\nready");
    EXPECT_EQ(pending, "331 next"); // the next reply waits for its line end

    FtpReplyParser byByte;
    QByteArray held;
    Progress last = Progress::More;
    qsizetype fed = 0;
    // The loop stops at the completing line end, so "331 next" is never fed and held ends empty.
    while (last == Progress::More && fed < text.size()) {
        held += text[fed++];
        last = byByte.addBytes(held);
    }
    EXPECT_EQ(last, Progress::Complete);
    EXPECT_EQ(byByte.reply().lines, whole.reply().lines);
    EXPECT_EQ(held, "");

    struct Case {
        const char *what;
        QByteArray bytes;
        Progress expected;
    };
    const QByteArray line40(40, 'x');
    // Against the bound of 100 bytes, the cases hold 46 + 45 = 91, then 46 + 42 + 42 = 130 before
    // the last line, then 124 without a line end, then 46.
    const Case cases[] = {
        {"a complete reply within the bound", "211-" + line40 + "\r\n211 " + line40 + "\n",
         Progress::Complete},
        {"a complete reply beyond the bound, all in one read",
         "211-" + line40 + "\r\n" + line40 + "\r\n" + line40 + "\r\n211 end\r\n",
         Progress::Overlong},
        {"an unfinished line beyond the bound", "211 " + line40 + line40 + line40,
         Progress::Overlong},
        {"an unfinished reply within the bound", "211-" + line40 + "\r\n", Progress::More},
    };
    for (const Case &c : cases) {
        FtpReplyParser p;
        QByteArray bytes = c.bytes;
        EXPECT_EQ(p.addBytes(bytes, 100), c.expected) << c.what;
    }
}

TEST(FtpReplies, PwdAndPasv) {
    EXPECT_EQ(QuotedPath("\"/var/tuxbox\" is the current directory"), "/var/tuxbox");
    EXPECT_EQ(QuotedPath("\"/a\"\"b\" is current"), "/a\"b");
    EXPECT_EQ(QuotedPath("no quotes"), "");
    // The last two numbers are the port's high and low byte: 4 * 256 + 1 = 1025. A 256 does not
    // fit a byte, hence -1 below.
    EXPECT_EQ(PassivePort("Entering Passive Mode (127,0,3,1,4,1)."), 1025);
    EXPECT_EQ(PassivePort("Entering Passive Mode (127,0,3,1,256,1)"), -1);
    EXPECT_EQ(PassivePort("Entering Passive Mode"), -1);
}

} // namespace
