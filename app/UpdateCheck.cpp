/*
 * Fetches a version text over HTTP and compares it with the built-in one. The click handler calls
 * fetchRemoteVersion, which blocks its caller while still pumping events, then either offers the
 * home page or reports that there is nothing new. A failed fetch yields the built-in version, so
 * it takes the same path as an unchanged one.
 */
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
#include <QWidget>
#include <memory>

namespace bl {

UpdateCheck::UpdateCheck(QWidget &window, TSimpleWaitForm &simpleWait, const LocaleTable &texts,
                         UserPrompts &prompts, bool &terminateRequested)
    : UpdateUrl(endpoints::VersionFileUrl), window_(window), simpleWait_(simpleWait), texts_(texts),
      prompts_(prompts), TerminateRequested(terminateRequested) {}

QString UpdateCheck::GetStr(int number) const {
    return texts_.GetStr(number);
}

QString UpdateCheck::fetchRemoteVersion() {
    QNetworkAccessManager *http = StartForm ? StartForm->IdHTTP1 : nullptr;
    // Declared at function level so that a client made here outlives the wait; on return it is
    // destroyed together with its reply.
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
    // Events must run here or the reply could never finish. The loop's limit is one second longer
    // than the request's own timeout, which gives that timeout the chance to end the request
    // first.
    defaultPump().runThenPauseWhile(
        [&] { return !reply->isFinished() && clock.elapsed() < endpoints::UpdateTimeoutMs + 1000; },
        5);
    simpleWait_.close();
    window_.setEnabled(true);
    QString version = defaults::Version;
    // A reply that is still running when the loop gives up is aborted, and version keeps its
    // default.
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        version = QString::fromLocal8Bit(reply->readAll());
    else
        reply->abort();
    reply->deleteLater();
    return version;
}

void UpdateCheck::SB_checkupdateClick() {
    RemoteVersion = fetchRemoteVersion();
    // This tests for a difference, not for a higher number: an older version on the server also
    // raises the question. An empty answer counts as no news.
    if (RemoteVersion != defaults::Version && !RemoteVersion.isEmpty()) {
        prompts_.beep(BeepKind::Information);
        const QString question =
            QStringLiteral("Brimmerlode ") + RemoteVersion + CR + GetStr(112) + CR + GetStr(113);
        if (prompts_.message(MsgKind::Question, question, MsgButtons::YesNo) == MsgResult::Yes) {
            prompts_.openWithShell(endpoints::HomePage);
            // Ends without passing through the window's close: the settings file is not written.
            TerminateRequested = true;
            // exit() only tells the event loop to stop and then returns, so the flag has to be set
            // before it.
            QCoreApplication::exit(0);
        }
        // Reached after No as well as Yes, so the message below is not shown to someone who has
        // just declined.
        return;
    }
    prompts_.beep(BeepKind::Default);
    prompts_.message(MsgKind::Information, GetStr(254));
}

} // namespace bl
