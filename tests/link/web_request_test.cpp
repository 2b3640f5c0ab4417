// The web-interface request line: what the box's shell makes of it, for hostile settings too.
// Each line is run through a real POSIX shell with wget replaced by a function that prints its
// arguments, so the test sees exactly what the box would run.
#include "app/core/ConnectionSettings.h"
#include "app/core/Helpers.h"
#include "link/WebRequest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace bl;

namespace {

QStringList runThroughShell(const QString &line) {
    QProcess sh;
    sh.start("/bin/sh",
             {"-c", "wget() { for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }\n" + line});
    EXPECT_TRUE(sh.waitForFinished(10000));
    QStringList args;
    for (const QString &l : QString::fromUtf8(sh.readAllStandardOutput()).split('\n'))
        if (!l.isEmpty())
            args << l;
    return args;
}

TEST(WebRequest, PlainSettings) {
    FixedConnection c("192.168.0.10", "root", "dreambox");
    EXPECT_EQ(WebRequest(c, webpath::Reboot),
              "wget -O /dev/null 'http://root:dreambox@192.168.0.10/cgi-bin/admin?command=reboot'");
    EXPECT_EQ(WebRequest(c, webpath::Reload("reloadSettings")),
              "wget -O /dev/null 'http://root:dreambox@192.168.0.10/cgi-bin/reloadSettings'");
    EXPECT_EQ(webpath::XMessage("360", "Flashing%20" + PercentEncode("my image.img")),
              "/cgi-bin/xmessage?timeout=360&caption=Brimmerlode&body=Flashing%20my%20image.img");
}

TEST(WebRequest, PercentEncodeKeepsOnlyUnreserved) {
    EXPECT_EQ(PercentEncode("aZ09.-_"), "aZ09.-_");
    EXPECT_EQ(PercentEncode("a b$(x)`'\"/;&%"), "a%20b%24%28x%29%60%27%22%2F%3B%26%25");
    EXPECT_EQ(PercentEncode(QString::fromUtf8("ü")), "%C3%BC");
}

class HostileSettings : public ::testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(HostileSettings, CannotChangeWhatTheBoxRuns) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    QString login = QString::fromUtf8(GetParam().first).replace("MARK", marker);
    QString password = QString::fromUtf8(GetParam().second).replace("MARK", marker);
    FixedConnection c("192.168.0.10", login, password);
    const QString line = WebRequest(c, webpath::Reboot);

    const QStringList args = runThroughShell(line);
    ASSERT_EQ(args.size(), 3) << line.toStdString();
    EXPECT_EQ(args[0], "[-O]");
    EXPECT_EQ(args[1], "[/dev/null]");
    EXPECT_FALSE(QFile::exists(marker)) << "the line ran a command: " << line.toStdString();

    // The URL carries user and password intact for the web server.
    const QString urlText = args[2].mid(1, args[2].size() - 2);
    const QUrl url(urlText, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << urlText.toStdString();
    EXPECT_EQ(url.host(), "192.168.0.10");
    EXPECT_EQ(url.path(), "/cgi-bin/admin");
    EXPECT_EQ(url.query(), "command=reboot");
    EXPECT_EQ(url.userName(QUrl::FullyDecoded), login);
    EXPECT_EQ(url.password(QUrl::FullyDecoded), password);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSettings,
    ::testing::Values(std::pair{"root", "pw;touch MARK"}, std::pair{"root", "$(touch MARK)"},
                      std::pair{"root", "`touch MARK`"}, std::pair{"root", "it's'; touch MARK; '"},
                      std::pair{"root", "a b && touch MARK"}, std::pair{"root", "p@ss:w/rd?#x"},
                      std::pair{"ro ot;touch MARK", "pw"},
                      std::pair{"root", "\xc3\xbc\xe2\x82\xac|touch MARK"},
                      std::pair{"root", "100%25"}));

// A line break (or another control character) in the login or the password would end the
// command line typed into the box's shell early; no such line is built.
TEST(WebRequest, ControlCharactersInLoginOrPasswordAreRefused) {
    struct Case {
        QString login, password, setting;
    };
    const QString cr = QStringLiteral("pw\rtouch /tmp/pwned_cr");
    const QString lf = QStringLiteral("pw\ntouch /tmp/pwned_lf");
    const QString nul = QStringLiteral("pw") + QChar(0) + QStringLiteral("touch /tmp/pwned_nul");
    const QString esc = QStringLiteral("pw\x1b[A");
    for (const Case &c :
         {Case{"root", cr, "Password"}, Case{"root", lf, "Password"}, Case{"root", nul, "Password"},
          Case{"root", esc, "Password"}, Case{cr, "pw", "Login"}, Case{lf, "pw", "Login"},
          Case{nul, "pw", "Login"}, Case{lf, lf, "Login"}}) {
        FixedConnection settings("192.168.0.10", c.login, c.password);
        try {
            const QString line = WebRequest(settings, webpath::Standby);
            ADD_FAILURE() << "built: " << line.toStdString();
        } catch (const PlatformError &e) {
            EXPECT_TRUE(e.text().contains("The " + c.setting + " setting")) << e.what();
            EXPECT_FALSE(e.text().contains("touch")) << "the value is never shown: " << e.what();
        }
    }
}

TEST(WebRequest, HostileAddressStaysInsideTheQuotes) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    FixedConnection c("1.2.3.4'; touch " + marker + "; '", "root", "pw");
    const QStringList args = runThroughShell(WebRequest(c, webpath::Standby));
    EXPECT_EQ(args.size(), 3);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(WebRequest, TextWithBlanksInThePath) {
    FixedConnection c("box", "root", "pw");
    const QStringList args =
        runThroughShell(WebRequest(c, webpath::XMessage("10", "Done in 2 minutes")));
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[2], "[http://root:pw@box/cgi-bin/xmessage?timeout=10&caption=Brimmerlode&body="
                       "Done%20in%202%20minutes]");
}

} // namespace
