// The web-interface request line: what the box's shell makes of it, for hostile settings too.
// Each line is run through a real POSIX shell with wget replaced by a function that prints its
// arguments, so the test sees exactly what the box would run.
#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/TextHelpers.h"
#include "link/WebRequest.h"
#include "tests/support/CaseNames.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace bl;

namespace {

// The arguments go to standard error: the line drops what wget writes on standard output (the
// page), which the stand-in writes too.
QStringList runThroughShell(const QString &line, const QString &folder = QString()) {
    QProcess sh;
    if (!folder.isEmpty())
        sh.setWorkingDirectory(folder);
    sh.start("/bin/sh", {"-c", "wget() { for a in \"$@\"; do printf '[%s]\\n' \"$a\" >&2; done; "
                               "echo page; }\n" +
                                   line});
    EXPECT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(sh.readAllStandardOutput(), QByteArray()) << line.toStdString();
    QStringList args;
    for (const QString &l : QString::fromUtf8(sh.readAllStandardError()).split('\n'))
        if (!l.isEmpty())
            args << l;
    return args;
}

TEST(WebRequest, PlainSettings) {
    FixedConnection c("192.168.0.10", "root", "dreambox");
    EXPECT_EQ(
        WebRequest(c, webpath::Reboot),
        "wget -O - 'http://root:dreambox@192.168.0.10/cgi-bin/admin?command=reboot' >/dev/null");
    EXPECT_EQ(WebRequest(c, webpath::Reload("reloadSettings")),
              "wget -O - 'http://root:dreambox@192.168.0.10/cgi-bin/reloadSettings' >/dev/null");
    EXPECT_EQ(webpath::XMessage("360", "Flashing%20" + PercentEncode("my image.img")),
              "/cgi-bin/xmessage?timeout=360&caption=Brimmerlode&body=Flashing%20my%20image.img");
}

TEST(WebRequest, PercentEncodeKeepsOnlyUnreserved) {
    EXPECT_EQ(PercentEncode("aZ09.-_"), "aZ09.-_");
    EXPECT_EQ(PercentEncode("a b$(x)`'\"/;&%"), "a%20b%24%28x%29%60%27%22%2F%3B%26%25");
    EXPECT_EQ(PercentEncode(QString::fromUtf8("ü")), "%C3%BC");
}

class HostileSettings : public ::testing::TestWithParam<std::pair<const char *, const char *>> {};

// The login part of a URL as the box's wget reads it: after "http://", up to the last "@" before
// the first "/"; no percent-decoding.
QString WgetUserInfo(const QString &url) {
    const QString rest = url.mid(QStringLiteral("http://").size());
    const QString hostPart = rest.left(rest.indexOf(u'/'));
    return hostPart.left(hostPart.lastIndexOf(u'@'));
}

TEST_P(HostileSettings, CannotChangeWhatTheBoxRuns) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    // A "/" is refused, so the marker is named relative to the folder the shell runs in.
    QString login = QString::fromUtf8(GetParam().first).replace("MARK", "ran");
    QString password = QString::fromUtf8(GetParam().second).replace("MARK", "ran");
    FixedConnection c("192.168.0.10", login, password);
    const QString line = WebRequest(c, webpath::Reboot);

    const QStringList args = runThroughShell(line, dir.path());
    ASSERT_EQ(args.size(), 3) << line.toStdString();
    EXPECT_EQ(args[0], "[-O]");
    EXPECT_EQ(args[1], "[-]");
    EXPECT_FALSE(QFile::exists(marker)) << "the line ran a command: " << line.toStdString();

    // The URL carries user and password exactly as typed, as the box's wget reads them.
    const QString urlText = args[2].mid(1, args[2].size() - 2);
    EXPECT_EQ(WgetUserInfo(urlText), login + ":" + password) << urlText.toStdString();
    EXPECT_TRUE(urlText.endsWith("@192.168.0.10/cgi-bin/admin?command=reboot"))
        << urlText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSettings,
    ::testing::Values(std::pair{"root", "pw;touch MARK"}, std::pair{"root", "$(touch MARK)"},
                      std::pair{"root", "`touch MARK`"}, std::pair{"root", "it's'; touch MARK; '"},
                      std::pair{"root", "a b && touch MARK"}, std::pair{"root", "p@ss:w?rd#x"},
                      std::pair{"ro ot;touch MARK", "pw"}, std::pair{"r@ot", "a@b@c"},
                      std::pair{"root", "\xc3\xbc\xe2\x82\xac|touch MARK"},
                      std::pair{"root", "100%25 %zz"}, std::pair{"root", "\"'\"'"}),
    ::bl::test::namedBy([](const std::pair<const char *, const char *> &c) {
        return std::string(c.first) + " " + c.second;
    }));

struct RefusedCase {
    const char *login;
    const char *password;
    const char *setting; // the setting the message names
};

class RefusedSettings : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSettings, RefusedWithTheSettingNamedButNotItsValue) {
    const RefusedCase &k = GetParam();
    FixedConnection c("192.168.0.10", QString::fromUtf8(k.login), QString::fromUtf8(k.password));
    const std::optional<QString> problem = WebLoginProblem(c);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains(QStringLiteral("The %1 setting").arg(k.setting)))
        << problem->toStdString();
    const QString secret = QString::fromUtf8(k.setting) == "Login" ? c.Login() : c.Password();
    EXPECT_FALSE(problem->contains(secret)) << problem->toStdString();
    try {
        (void)WebRequest(c, webpath::Reboot);
        ADD_FAILURE() << "a line was built";
    } catch (const WebLoginRefused &e) {
        EXPECT_EQ(e.text(), *problem);
    }
    EXPECT_THROW(CheckWebLogin(c), WebLoginRefused);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSettings,
                         ::testing::Values(RefusedCase{"root", "pass/word", "Password"},
                                           RefusedCase{"ro/ot", "pw", "Login"},
                                           RefusedCase{"ro:ot", "pw", "Login"},
                                           RefusedCase{"root", "\r\ntouch x\n", "Password"},
                                           RefusedCase{"root", "tab\there", "Password"},
                                           RefusedCase{"ro\x7fot", "pw", "Login"}),
                         ::bl::test::namedBy([](const RefusedCase &c) {
                             return std::string(c.setting) + " " + c.login + " " + c.password;
                         }));

TEST(WebRequest, ColonInThePasswordIsCarried) {
    FixedConnection c("192.168.0.10", "root", "a:b:c");
    EXPECT_FALSE(WebLoginProblem(c).has_value());
    EXPECT_EQ(
        WebRequest(c, webpath::Standby),
        "wget -O - 'http://root:a:b:c@192.168.0.10/cgi-bin/admin?command=standby' >/dev/null");
}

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
