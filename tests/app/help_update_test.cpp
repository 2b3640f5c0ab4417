/*
 * Clicks the Help buttons, the link labels and the update button of a started window and compares
 * what the scripted prompts recorded: pages handed to the shell, messages and beeps. HelpAndUpdate
 * prepares the language, settings file and help pages before starting the program. The update
 * tests point Update->UpdateUrl at a small server on loopback before the check starts. Those
 * servers live in the test's own thread, so they accept and answer while the check runs an event
 * loop as it waits. A click returns when the check has ended, so its result can be read on the
 * next line.
 */
#include "app/Endpoints.h"
#include "app_fixture.h"
#include "widgets/SharedDialogs.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

using namespace bl;

namespace {

// A one-page HTTP server on loopback answering every request with the given status and body.
class TinyHttpServer {
public:
    // Listens without naming a port, so the system picks a free one and url() has to ask for it.
    // Tests can run side by side without sharing a port number.
    TinyHttpServer(int status, QByteArray body) : status_(status), body_(std::move(body)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                // One request may arrive in several pieces, so the bytes are gathered in request_
                // and the answer waits for the blank line that ends the HTTP headers.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    request_ += s->readAll();
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    // Content-Length counts the bytes of the body, so a body with zero bytes or no
                    // text at all is still delivered whole. For status 200 and body "v3.0" the
                    // length sent is 4.
                    s->write("HTTP/1.1 " + QByteArray::number(status_) +
                             " X\r\nContent-Length: " + QByteArray::number(body_.size()) +
                             "\r\nConnection: close\r\n\r\n" + body_);
                    // Closes after the bytes still waiting to be written have gone out; abort()
                    // here could drop the answer.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const {
        return QStringLiteral(
                   "http://127.0.0.1:%1/Vizirivudo/DreamBox/Software/Brimmerlode/BLversion")
            .arg(server_.serverPort());
    }
    // Public so that a test can look at the request line after the check has ended.
    QByteArray request_;

private:
    QTcpServer server_;
    int status_;
    QByteArray body_;
};

// A server on loopback that takes the request and says nothing, holding every connection open
// until hangUp().
class SilentServer {
public:
    SilentServer() {
        server_.listen(QHostAddress::LocalHost); // the tests assert listening()
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, hence the loop.
            // The sockets are children of server_ and are deleted with it; held_ just refers to
            // them.
            while (QTcpSocket *s = server_.nextPendingConnection())
                held_ << s;
        });
    }
    bool listening() const { return server_.isListening(); }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/BLversion").arg(server_.serverPort());
    }
    // Closing the server ends the listening but leaves accepted connections open, so each is
    // aborted as well. The client then sees its connection break without an answer.
    void hangUp() {
        server_.close();
        for (QTcpSocket *s : held_)
            s->abort();
    }

private:
    QTcpServer server_;
    QList<QTcpSocket *> held_;
};

class HelpAndUpdate : public bl::test::AppFixture {
protected:
    // The order matters: the base class makes the folders, the language and settings files go into
    // them, and start() reads both. The help pages stay empty, since the tests compare paths and
    // do not read the pages.
    void SetUp() override {
        AppFixture::SetUp();
        writeLanguage("english", "english");
        writeIni(
            iniWith({"0", "root", "pw", "ip", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        for (const char *page : {"config.htm", "flash.htm", "multiboot.htm"}) {
            QDir().mkpath(programDir + "/docs/english");
            QFile f(programDir + "/docs/english/" + page);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(start());
        // Gives three texts short markers, such as "t112" for text 112, by which the update tests
        // recognise them in a message. This comes after start(), which loads the texts from the
        // language file.
        for (int n : {112, 113, 254})
            form().LocaleStrings.setText(n, "t" + QString::number(n));
    }
};

TEST_F(HelpAndUpdate, LanguageWithItsOwnHelpOpensItsPage) {
    form().HelpButt_flashClick();
    EXPECT_EQ(prompts.shellOpened, QStringList{programDir + "/docs/english/flash.htm"});
    EXPECT_TRUE(prompts.messages.empty());
}

// Three clicks on different Help buttons open three English pages but give a single warning and a
// single beep. The warning is tied to the loading of the language, not to the page.
TEST_F(HelpAndUpdate, MissingHelpFolderWarnsOncePerLoadedLanguage) {
    writeLanguage("klingon", "klingon"); // its help folder "klingon" does not exist
    // The new language file was written after start-up, so the list has to be filled again before
    // findText() can find its name.
    form().InitLocale();
    form().ui.LinguaComboBox->setCurrentIndex(form().ui.LinguaComboBox->findText("klingon"));
    form().LinguaComboBoxChange();
    form().HelpButt_configClick();
    form().HelpButt_flashClick();
    form().HelpButt_multibootClick();
    EXPECT_EQ(prompts.shellOpened, (QStringList{programDir + "/docs/english/config.htm",
                                                programDir + "/docs/english/flash.htm",
                                                programDir + "/docs/english/multiboot.htm"}));
    // An ASSERT, because the next line reads the first message and must not run on an empty list.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "Sorry, help file is not available for the selected language.\r"
              "Showing English help file by default.");
    ASSERT_EQ(prompts.beeps.size(), 1u);
    EXPECT_EQ(prompts.beeps[0], BeepKind::Information);
    // loading the same language again warns again at the next missing page
    form().LinguaComboBoxChange();
    form().HelpButt_flashClick();
    EXPECT_EQ(prompts.messages.size(), 2u);
}

// Text 0 of a language file names a folder inside docs/; a name that is a path opens the
// English page, never a file outside docs/.
TEST_F(HelpAndUpdate, HelpFolderNameThatIsAPathStaysInsideDocs) {
    // Puts a real flash.htm where the path names lead: "../secret" seen from docs/ is the folder
    // "secret" in the program folder. Without these pages the English page would open merely
    // because nothing was found, and the test would prove nothing.
    for (const QString &folder : {QString("secret"), QString("docs/secret")}) {
        QDir().mkpath(programDir + "/" + folder);
        QFile f(programDir + "/" + folder + "/flash.htm");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString names[] = {"../secret", "english/../../secret", programDir + "/secret", "..",
                             "english/..\\..\\secret"};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        prompts.clear();
        writeLanguage("crafted", name);
        form().InitLocale();
        form().ui.LinguaComboBox->setCurrentIndex(form().ui.LinguaComboBox->findText("crafted"));
        form().LinguaComboBoxChange();
        // The name is kept as the file gives it, so the refusal has to happen when a page is
        // opened. This check also shows that the crafted language was really loaded in this round.
        ASSERT_EQ(form().HelpLanguage, name);
        form().HelpButt_flashClick();
        EXPECT_EQ(prompts.shellOpened, QStringList{programDir + "/docs/english/flash.htm"});
        // Each round loads the language anew, so each round brings its own warning;
        // prompts.clear() keeps the rounds from adding up.
        EXPECT_EQ(prompts.messages.size(), 1u);
    }
}

// Text 2 is opened only as an http or https address.
TEST_F(HelpAndUpdate, LanguageLinkOpensOnlyWebAddresses) {
    const struct {
        const char *text;
        bool opens;
    } cases[] = {
        {"https://www.example.org/brimmerlode/", true},
        {"HTTP://example.org", true},
        {"file:///bin/sh", false},
        {"/bin/sh", false},
        {"sh", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"http://", false},
        {"smb://host/share", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        prompts.clear();
        form().LocaleStrings.setText(2, c.text);
        form().LABEL_URLClick();
        EXPECT_EQ(prompts.shellOpened, c.opens ? QStringList{c.text} : QStringList());
        EXPECT_EQ(prompts.messages.size(), c.opens ? 0u : 1u);
        // EXPECT_EQ does not end the test, so the empty list is ruled out here before the first
        // message is read.
        if (!c.opens && !prompts.messages.empty()) {
            EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
            EXPECT_EQ(prompts.messages[0].text, "The link of this language is not a web address "
                                                "(http or https) and is not opened.");
        }
    }
}

// The expected list follows the order of the clicks. Text 2 must be a web address here, otherwise
// the first click would open nothing and give a warning instead.
TEST_F(HelpAndUpdate, LinksGoToTheirEndpoints) {
    form().LocaleStrings.setText(2, "https://www.example.org/brimmerlode/");
    form().LABEL_URLClick();
    form().IMAGE_smarroClick();
    form().Image2Click();
    form().Label1Click();
    EXPECT_EQ(
        prompts.shellOpened,
        (QStringList{"https://www.example.org/brimmerlode/", endpoints::HomePage,
                     "http://" + endpoints::PartnerHost, "mailto:" + endpoints::ContactMail}));
}

// The three ways a check can end: text 254 when the answer is the running version, a Yes/No
// question when it is another version, or a warning that gives the reason.
enum class Outcome { Latest, Asks, Fails };

// The body is a QByteArray because some answers hold zero bytes and control characters.
struct UpdateCase {
    const char *name;
    int status; // 0: no server at all
    QByteArray body;
    Outcome outcome;
    const char *says; // Latest: empty; Asks: the version asked about; Fails: part of the reason
};

// GoogleTest finds this function through the namespace of UpdateCase and prints the case's name
// with a failure; without it the raw bytes of the struct would be printed.
void PrintTo(const UpdateCase &c, std::ostream *os) {
    *os << c.name;
}

// Takes WithParamInterface rather than TestWithParam, because HelpAndUpdate already derives from
// ::testing::Test and a second such base would make the class ambiguous.
class UpdateCheck : public HelpAndUpdate, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateCheck, OutcomeFollowsTheAnswer) {
    const UpdateCase &c = GetParam();
    std::unique_ptr<TinyHttpServer> server;
    if (c.status) {
        server = std::make_unique<TinyHttpServer>(c.status, c.body);
        form().Update->UpdateUrl = server->url();
    } else {
        QTcpServer closed; // a port nobody listens on
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        // The port is read while the server still listens, since serverPort() gives 0 afterwards.
        // The server is destroyed at the end of this block, so the click below meets a closed
        // port.
        form().Update->UpdateUrl =
            QStringLiteral("http://127.0.0.1:%1/BLversion").arg(closed.serverPort());
    }
    // Answering No leaves the program running, which the checks after the switch rely on: no page
    // opened and no request to terminate.
    if (c.outcome == Outcome::Asks)
        prompts.answers.push_back(MsgResult::No);
    form().ui.SB_checkupdate->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    const QString text = prompts.messages[0].text;
    switch (c.outcome) {
    case Outcome::Asks:
        EXPECT_EQ(text, "Brimmerlode " + QString::fromLatin1(c.says) + "\rt112\rt113");
        EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
        // The version is stored without the line end of the answer: "v3.1.2\r\n" becomes "v3.1.2".
        EXPECT_EQ(form().Update->RemoteVersion, c.says);
        break;
    case Outcome::Latest:
        EXPECT_EQ(text, "t254");
        EXPECT_EQ(form().Update->RemoteVersion, "v3.0");
        break;
    case Outcome::Fails:
        EXPECT_TRUE(text.startsWith("The update check failed: ")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.says))) << text.toStdString();
        EXPECT_NE(text, "t254");
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
        // the answer's text is quoted short and plain, never as it came
        EXPECT_LE(text.size(), 200) << text.toStdString();
        // The carriage return is allowed because the message uses it as its own line break; no
        // other character below 0x20 may come through from the answer.
        for (QChar ch : text)
            EXPECT_TRUE(ch == u'\r' || ch.unicode() >= 0x20) << text.toStdString();
        break;
    }
    // These hold for all three outcomes: after the check the window must be usable again, also
    // when the check failed.
    EXPECT_TRUE(prompts.shellOpened.isEmpty());
    EXPECT_FALSE(form().TerminateRequested);
    EXPECT_TRUE(form().isEnabled());
    if (server) {
        EXPECT_TRUE(
            server->request_.startsWith("GET /Vizirivudo/DreamBox/Software/Brimmerlode/BLversion"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateCheck,
    ::testing::Values(
        UpdateCase{"same", 200, "v3.0", Outcome::Latest, ""},
        UpdateCase{"sameWithLineEnd", 200, "v3.0\n", Outcome::Latest, ""},
        UpdateCase{"sameWithCrLf", 200, "v3.0\r\n", Outcome::Latest, ""},
        UpdateCase{"newer", 200, "v3.1", Outcome::Asks, "v3.1"},
        UpdateCase{"newerWithLineEnd", 200, "v3.1.2\r\n", Outcome::Asks, "v3.1.2"},
        UpdateCase{"empty", 200, "", Outcome::Fails, "empty answer"},
        UpdateCase{"notFound", 404, "v9.9", Outcome::Fails, "HTTP status 404"},
        UpdateCase{"serverError", 500, "", Outcome::Fails, "HTTP status 500"},
        UpdateCase{"noServer", 0, "", Outcome::Fails, "could not be reached"},
        UpdateCase{"twoLines", 200, "v3.1\nv3.2\n", Outcome::Fails, "not a version number"},
        UpdateCase{"page", 200, "<html><body>" + QByteArray(3000, 'x') + "\x01\x02</body></html>",
                   Outcome::Fails, "not a version number: \"?html?"},
        UpdateCase{"binary", 200,
                   QByteArray("\x7f\x45\x4c\x46\x00\x01\n\r\t", 9) + QByteArray(500, '\xff'),
                   Outcome::Fails, "not a version number: \"?ELF??"}),
    [](const auto &info) { return std::string(info.param.name); });

// Yes has to end the program the same way as closing it, with the fields changed in this run
// saved. The indexes count from 0: 3 is the version, 5 the login and 7 the address.
TEST_F(HelpAndUpdate, YesOpensTheDownloadPageAndEndsWithTheSettingsWritten) {
    TinyHttpServer server(200, "v3.1\n");
    form().Update->UpdateUrl = server.url();
    // changed in this run: kept for the next
    form().ui.IP->setText("127.0.0.9");
    form().ui.Login->setText("admin");
    prompts.answers.push_back(MsgResult::Yes);
    form().ui.SB_checkupdate->click();
    EXPECT_EQ(prompts.shellOpened, QStringList{endpoints::HomePage});
    EXPECT_TRUE(form().TerminateRequested);
    const QStringList ini = readIni();
    EXPECT_EQ(ini.value(3), "v3.0");
    EXPECT_EQ(ini.value(5), "admin");
    EXPECT_EQ(ini.value(7), "127.0.0.9");
}

// The server takes the connection and keeps quiet, so nothing but the time limit can end the
// check. The test really waits that long.
TEST_F(HelpAndUpdate, ServerThatNeverAnswersFailsAfterTheTimeLimit) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    form().Update->UpdateUrl = silent.url();
    QElapsedTimer clock;
    clock.start();
    form().ui.SB_checkupdate->click();
    // The 500 ms leave room for a timer that fires a little early: Qt's coarse timers may be off
    // by 5 percent, which is 500 ms of the 10 seconds named in the message.
    EXPECT_GE(clock.elapsed(), endpoints::UpdateTimeoutMs - 500);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "The update check failed: the partner site did not answer within 10 seconds.\r"
              "Whether a newer version of Brimmerlode exists is not known; try again later.");
    EXPECT_FALSE(form().SimpleWaitForm->isVisible());
    EXPECT_TRUE(form().isEnabled());
}

TEST_F(HelpAndUpdate, SilentServerShowsTheWaitUntilTheAnswerEnds) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    form().Update->UpdateUrl = silent.url();
    // The lambda below uses this window without a check, so a null pointer has to end the test
    // here.
    ASSERT_NE(form().SimpleWaitForm, nullptr);
    bool shownDuringTheWait = false;
    QString waitText;
    bool windowOff = false;
    // While the check waits: look at the window, then let the server hang up.
    QTimer::singleShot(300, [&] {
        // The lambda runs inside the check's own event loop. It notes the state first and hangs up
        // last, because hanging up ends the wait. The captured locals are still alive, as the call
        // below returns only afterwards.
        shownDuringTheWait = form().SimpleWaitForm->isVisible();
        waitText = form().SimpleWaitForm->LBL_simplewait->text();
        windowOff = !form().isEnabled();
        silent.hangUp();
    });
    form().Update->SB_checkupdateClick();
    EXPECT_TRUE(shownDuringTheWait);
    EXPECT_EQ(waitText, form().GetStr(253));
    EXPECT_TRUE(windowOff);
    EXPECT_FALSE(form().SimpleWaitForm->isVisible());
    EXPECT_TRUE(form().isEnabled());
    ASSERT_EQ(prompts.messages.size(), 1u);
    // Just the beginning is compared, since the reason that follows depends on how the broken
    // connection is reported.
    EXPECT_TRUE(prompts.messages[0].text.startsWith("The update check failed: "));
}

} // namespace
