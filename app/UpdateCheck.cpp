#include "app/UpdateCheck.h"
#include "app/Defaults.h"
#include "app/Endpoints.h"
#include "app/TStartForm.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/EventPump.h"
#include "widgets/SharedDialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

namespace bl {

UpdateCheck::UpdateCheck(QWidget &window, TSimpleWaitForm &simpleWait, const LocaleTable &texts,
                         UserPrompts &prompts, bool &terminateRequested,
                         std::function<void()> saveSettings)
    : UpdateUrl(endpoints::VersionFileUrl), window_(window), simpleWait_(simpleWait), texts_(texts),
      prompts_(prompts), TerminateRequested(terminateRequested),
      saveSettings_(std::move(saveSettings)) {}

QString UpdateCheck::GetStr(int number) const {
    return texts_.GetStr(number);
}

namespace {

// How much of an unreadable answer the message quotes.
constexpr qsizetype QuotedAnswerChars = 40;

// The start of an answer as the message shows it: printable characters only, so that neither
// control bytes nor markup reach the message box.
QString quoteAnswer(const QByteArray &body) {
    QString quoted;
    for (qsizetype i = 0; i < body.size() && quoted.size() < QuotedAnswerChars; ++i) {
        const char c = body[i];
        const bool plain = c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&';
        quoted += plain ? QChar::fromLatin1(c) : QChar(u'?');
    }
    if (body.size() > QuotedAnswerChars)
        quoted += QStringLiteral("...");
    return quoted;
}

} // namespace

UpdateCheck::Answer UpdateCheck::readAnswer(const QByteArray &body) {
    if (body.isEmpty())
        return {{}, QStringLiteral("the partner site sent an empty answer")};
    QByteArray line = body;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    static const QRegularExpression versionLine(
        QStringLiteral("^v[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$"));
    const QString text = QString::fromLatin1(line);
    if (!versionLine.match(text).hasMatch()) {
        return {{},
                QStringLiteral("the partner site's answer is not a version number: \"") +
                    quoteAnswer(body) + QStringLiteral("\"")};
    }
    return {text, {}};
}

UpdateCheck::Answer UpdateCheck::fetchRemoteVersion() {
    QNetworkAccessManager *http = StartForm ? StartForm->IdHTTP1 : nullptr;
    std::unique_ptr<QNetworkAccessManager> own;
    if (!http) {
        own = std::make_unique<QNetworkAccessManager>();
        http = own.get();
    }
    QNetworkRequest request{QUrl(UpdateUrl)};
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setTransferTimeout(endpoints::UpdateTimeoutMs);
    QNetworkReply *reply = http->get(request);
    QElapsedTimer clock;
    clock.start();
    // The window waits for the answer; nothing else may start meanwhile. The wait box says
    // what it waits for, so a slow or silent server does not look like a hung program.
    window_.setEnabled(false);
    simpleWait_.LBL_simplewait->setText(GetStr(253));
    simpleWait_.show();
    defaultPump().runThenPauseWhile(
        [&] { return !reply->isFinished() && clock.elapsed() < endpoints::UpdateTimeoutMs + 1000; },
        5);
    simpleWait_.close();
    window_.setEnabled(true);
    Answer answer;
    if (!reply->isFinished()) {
        reply->abort();
        answer.failure = QStringLiteral("the partner site did not answer within %1 seconds")
                             .arg(endpoints::UpdateTimeoutMs / 1000);
    } else if (reply->error() == QNetworkReply::OperationCanceledError ||
               reply->error() == QNetworkReply::TimeoutError) {
        answer.failure = QStringLiteral("the partner site did not answer within %1 seconds")
                             .arg(endpoints::UpdateTimeoutMs / 1000);
    } else if (reply->error() != QNetworkReply::NoError) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        answer.failure = status.isValid()
                             ? QStringLiteral("the partner site answered with HTTP status %1")
                                   .arg(status.toInt())
                             : QStringLiteral("the partner site could not be reached (%1)")
                                   .arg(reply->errorString());
    } else {
        // A version line is a few bytes; more than a page is no version file.
        answer = readAnswer(reply->read(4096));
    }
    reply->deleteLater();
    return answer;
}

void UpdateCheck::SB_checkupdateClick() {
    const Answer answer = fetchRemoteVersion();
    RemoteVersion = answer.version.isEmpty() ? defaults::Version : answer.version;
    if (answer.version.isEmpty()) {
        prompts_.beep(BeepKind::Error);
        prompts_.message(MsgKind::Warning,
                         QStringLiteral("The update check failed: ") + answer.failure +
                             QStringLiteral(".") + CR +
                             QStringLiteral("Whether a newer version of Brimmerlode exists is "
                                            "not known; try again later."));
        return;
    }
    if (RemoteVersion != defaults::Version) {
        prompts_.beep(BeepKind::Information);
        const QString question =
            QStringLiteral("Brimmerlode ") + RemoteVersion + CR + GetStr(112) + CR + GetStr(113);
        if (prompts_.message(MsgKind::Question, question, MsgButtons::YesNo) == MsgResult::Yes) {
            prompts_.openWithShell(endpoints::HomePage);
            // Ends without passing through the window's close, so the settings are written
            // here; a failure to write them is reported and the program ends all the same.
            saveSettings_();
            TerminateRequested = true;
            QCoreApplication::exit(0);
        }
        return;
    }
    prompts_.beep(BeepKind::Default);
    prompts_.message(MsgKind::Information, GetStr(254));
}

} // namespace bl
