// Help pages and the about page's links.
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
#include <QUrl>

namespace bl {

namespace {

// A help folder name from a language file: one plain folder inside docs/, never a path.
bool plainFolderName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// A web address to hand to the desktop: http or https with a host, nothing else (a language
// file's link could name a local program or file).
bool webAddress(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void TForm1::openHelpPage(const QString &page) {
    const QDir docs(programFile(QStringLiteral("docs")));
    const QString path = docs.filePath(HelpLanguage + QDir::separator() + page);
    if (plainFolderName(HelpLanguage) && QFileInfo(path).isFile()) {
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
    // Set before the message appears, so the notice comes once per form, and a further call
    // returns at once even while the message is open.
    HelpFallbackShown = true;
    prompts_.beep(BeepKind::Information);
    prompts_.message(
        MsgKind::Warning,
        QStringLiteral("Sorry, help file is not available for the selected language.") + CR +
            QStringLiteral("Showing English help file by default."));
}

void TForm1::LABEL_URLClick() {
    const QString address = GetStr(2);
    if (!webAddress(address)) {
        prompts_.beep(BeepKind::Warning);
        prompts_.message(MsgKind::Warning, QStringLiteral("The link of this language is not a web "
                                                          "address (http or https) and is not "
                                                          "opened."));
        return;
    }
    prompts_.openWithShell(address);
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

} // namespace bl
