// Help pages, the about page's links and the update check.
#include "app/Endpoints.h"
#include "app/TForm1.h"
#include "app/TStartForm.h"
#include "core/Errors.h"
#include "core/TextHelpers.h"
#include "link/EventPump.h"
#include "widgets/SharedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QToolButton>

namespace bl {

void TForm1::openHelpPage(const QString &page) {
    const QDir docs(programFile(QStringLiteral("docs")));
    const QString path = docs.filePath(HelpLanguage + QDir::separator() + page);
    if (!HelpLanguage.isEmpty() && QFileInfo(path).isFile()) {
        prompts_.openWithShell(path);
        return;
    }
    No_Help_File();
    prompts_.openWithShell(docs.filePath(QStringLiteral("english") + QDir::separator() + page));
}

void TForm1::HelpButt_configClick() {
    openHelpPage(QStringLiteral("config.htm"));
}
void TForm1::HelpButt_flashClick() {
    openHelpPage(QStringLiteral("flash.htm"));
}
void TForm1::HelpButt_multibootClick() {
    openHelpPage(QStringLiteral("multiboot.htm"));
}

void TForm1::No_Help_File() {
    if (HelpFallbackShown)
        return;
    HelpFallbackShown = true;
    prompts_.beep(BeepKind::Information);
    prompts_.message(
        MsgKind::Warning,
        QStringLiteral("Sorry, help file is not available for the selected language.") + CR +
            QStringLiteral("Showing English help file by default."));
}

void TForm1::LABEL_URLClick() {
    prompts_.openWithShell(GetStr(2));
}
void TForm1::IMAGE_smarroClick() {
    prompts_.openWithShell(endpoints::HomePage);
}
void TForm1::Image2Click() {
    prompts_.openWithShell(QStringLiteral("http://") + endpoints::PartnerHost);
}
void TForm1::Label1Click() {
    prompts_.openWithShell(QStringLiteral("mailto:") + endpoints::ContactMail);
}

QString TForm1::fetchRemoteVersion() {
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
    setEnabled(false);
    if (SimpleWaitForm) {
        SimpleWaitForm->LBL_simplewait->setText(GetStr(253));
        SimpleWaitForm->show();
    }
    defaultPump().runThenPauseWhile(
        [&] { return !reply->isFinished() && clock.elapsed() < endpoints::UpdateTimeoutMs + 1000; },
        5);
    if (SimpleWaitForm)
        SimpleWaitForm->close();
    setEnabled(true);
    QString version = Version;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        version = QString::fromLocal8Bit(reply->readAll());
    else
        reply->abort();
    reply->deleteLater();
    return version;
}

void TForm1::SB_checkupdateClick() {
    RemoteVersion = fetchRemoteVersion();
    if (RemoteVersion != Version && !RemoteVersion.isEmpty()) {
        prompts_.beep(BeepKind::Information);
        const QString question =
            QStringLiteral("Brimmerlode ") + RemoteVersion + CR + GetStr(112) + CR + GetStr(113);
        if (prompts_.message(MsgKind::Question, question, MsgButtons::YesNo) == MsgResult::Yes) {
            prompts_.openWithShell(endpoints::HomePage);
            // Ends without passing through the window's close: the settings file is not written.
            TerminateRequested = true;
            QCoreApplication::exit(0);
        }
        return;
    }
    prompts_.beep(BeepKind::Default);
    prompts_.message(MsgKind::Information, GetStr(254));
}

} // namespace bl
