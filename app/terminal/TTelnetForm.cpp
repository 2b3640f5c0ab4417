/*
 * Shows a terminal window onto the box's shell, with a strip of buttons that send ready-made
 * commands, and logs in by itself. openAt() stores the host and folder, and the show event that
 * follows starts the session; the hide event ends it. Received bytes reach the emulator first and
 * then TnEmulVT1DataAvailable(), which matches the prompts and sends its answers back through the
 * same emulator. AutoLoginDone is the state they share: it is cleared when the window is shown,
 * and once set it stops the matching until the next show.
 */
#include "app/terminal/TTelnetForm.h"
#include "app/terminal/TerminalTransport.h"

#include <QFrame>
#include <QKeyEvent>
#include <QShowEvent>
#include <QToolButton>

namespace bl {

namespace {

// A text that ends in CR runs as soon as its button is clicked; one without CR stays on the
// shell's input line for the user to complete.
struct CommandButton {
    const char *caption;
    const char *text;
};

// The ten command buttons, left to right.
constexpr CommandButton kButtons[TTelnetForm::ButtonCount] = {
    {"ls", "ls\r"},
    {"ls -lsa", "ls -lsa\r"},
    {"chmod 755", "chmod 755 "}, // the user types the file name and Enter
    {"cat .version", "cat .version\r"},
    {"clear", "clear\r"},
    {"ps", "ps\r"},
    {"ifconfig", "/sbin/ifconfig\r"},
    {"df", "df\r"},
    {"du", "du\r"},
    {"free", "free\r"},
};

// ASCII letters, digits and a few signs that mean nothing special to a shell inside a path. A
// space, "~", "$" or an accented letter fails the test, so shellQuotedPath() puts the whole path
// in quotes.
bool isPlainPathChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/' ||
           u == '.' || u == '_' || u == '-' || u == '+' || u == ',' || u == ':' || u == '@';
}

} // namespace

// The settings are kept by reference, so they must outlive the window; in return the auto-login
// uses the values that hold when a prompt arrives.
TTelnetForm::TTelnetForm(const ConnectionSettings &settings, QWidget *parent,
                         std::unique_ptr<TerminalTransport> transport)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
    setObjectName(QStringLiteral("TelnetForm"));
    setWindowTitle(QStringLiteral("Rapidterm Window"));
    setFixedSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);

    TnEmulVT1 = new TTnEmulVT(this, std::move(transport));
    TnEmulVT1->setGeometry(0, 0, ClientWidth, ClientHeight - PanelHeight);
    connect(TnEmulVT1, &TTnEmulVT::dataAvailable, this, &TTelnetForm::TnEmulVT1DataAvailable);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, ClientHeight - PanelHeight, ClientWidth, PanelHeight);
    // The captions are set small enough for the longest ("cat .version") to fit its button.
    QFont captions = Panel1->font();
    captions.setPixelSize(11);
    Panel1->setFont(captions);

    for (int i = 0; i < ButtonCount; ++i) {
        auto *b = new QToolButton(Panel1);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        b->setText(buttonCaption(i + 1));
        b->setFocusPolicy(Qt::NoFocus); // the keyboard stays with the terminal
        // The buttons touch without a gap: the third one (i = 2) starts at x = 136.
        b->setGeometry(i * ButtonWidth, 1, ButtonWidth, ButtonHeight);
        // i is captured by value, because the loop variable is gone by the time of a click. The
        // handlers count from 1, the array from 0.
        connect(b, &QToolButton::clicked, this, [this, i] { SpeedButtonClick(i + 1); });
        SpeedButtons[static_cast<size_t>(i)] = b;
    }
}

QString TTelnetForm::buttonCaption(int n) {
    if (n < 1 || n > ButtonCount)
        return {};
    return QString::fromLatin1(kButtons[n - 1].caption);
}

QByteArray TTelnetForm::buttonText(int n) {
    if (n < 1 || n > ButtonCount)
        return {};
    return QByteArray(kButtons[n - 1].text);
}

// Host and folder must be stored before show(), because the show event starts the session at once
// and reads the host. On a window already visible, the new host waits for the next session, while
// the new StartDir still counts if the auto-login has not yet changed folder.
void TTelnetForm::openAt(const QString &host, const QString &startDir) {
    TnEmulVT1->setHost(host);
    StartDir = startDir;
    if (isVisible())
        raise();
    else
        show();
    activateWindow();
}

void TTelnetForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) // not when the window comes back from being minimised
        FormShow();
}

void TTelnetForm::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TTelnetForm::FormShow() {
    TnEmulVT1->startSession();
    // Without this a reopened window would keep the flag of its last session and leave the new
    // login prompts unanswered.
    AutoLoginDone = false;
}

void TTelnetForm::FormHide() {
    TnEmulVT1->endSession();
}

void TTelnetForm::keyPressEvent(QKeyEvent *event) {
    const QString text = event->text();
    // Keys that give no text, such as a lone modifier, have nothing to send and get the default
    // handling.
    if (text.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    QChar key = text.front();
    Memo1KeyPress(key);
    event->accept();
}

void TTelnetForm::Memo1KeyPress(QChar &Key) {
    if (!TnEmulVT1->isConnected())
        return;
    // One byte for an ASCII character; anything else as the terminal itself would send it.
    if (Key.unicode() < 0x80)
        TnEmulVT1->sendBytes(QByteArray(1, static_cast<char>(Key.unicode())));
    else
        TnEmulVT1->sendBytes(QString(Key).toUtf8());
}

void TTelnetForm::SpeedButtonClick(int n) {
    TnEmulVT1->sendBytes(buttonText(n));
}

void TTelnetForm::TnEmulVT1DataAvailable(const QByteArray &Buffer) {
    // Once logged in, shell output that happens to contain "login" or "Password" must not trigger
    // an answer.
    if (AutoLoginDone)
        return;
    // Each packet by itself, up to its first NUL byte.
    const qsizetype nul = Buffer.indexOf('\0');
    const QByteArray text = nul < 0 ? Buffer : Buffer.left(nul);
    // A packet "\r\nlogin: " is cut into "\r" and "login: "; the second piece matches and the
    // Login setting goes out, followed by CR.
    for (const QByteArray &piece : cutAtLineFeeds(text)) {
        if (piece.contains("login") || piece.contains("Password")) {
            // Neither setting goes out when one of them cannot be taken by the box's login;
            // the terminal says why and the user logs in by hand.
            const QString refused = LoginSettingsRefusal(settings_);
            if (!refused.isEmpty()) {
                AutoLoginDone = true;
                TnEmulVT1->writeText("\r\n" + refused.toUtf8() + "\r\n");
                return;
            }
        }
        if (piece.contains("login"))
            TnEmulVT1->sendBytes(settings_.Login().toUtf8() + '\r');
        if (piece.contains("Password"))
            TnEmulVT1->sendBytes(settings_.Password().toUtf8() + '\r');
        if (piece.contains("~ >")) {
            TnEmulVT1->sendBytes("cd " + shellQuotedPath(StartDir) + '\r');
            AutoLoginDone = true; // the rest of this packet is still examined
        }
    }
}

void SBrapidtermClick(TTelnetForm &TelnetForm, const ConnectionSettings &settings) {
    TelnetForm.openAt(settings.IP(), QStringLiteral("/"));
}

void TelnetHereSBClick(TTelnetForm &TelnetForm, const ConnectionSettings &settings,
                       const QString &startDir) {
    TelnetForm.openAt(settings.IP(), startDir);
}

// For example, "a\n\nb\n" gives "a" and "b": the second LF is skipped and nothing follows the last
// one. An empty text gives one empty piece, so the result is never an empty list.
QList<QByteArray> cutAtLineFeeds(const QByteArray &text) {
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = text.indexOf('\n', start);
        if (lf < 0) {
            if (start < text.size() || pieces.isEmpty())
                pieces.append(text.mid(start));
            return pieces;
        }
        pieces.append(text.mid(start, lf - start));
        start = lf + 1;
        if (start < text.size() && text.at(start) == '\n')
            ++start;
    }
}

QByteArray shellQuotedPath(const QString &path) {
    if (path.isEmpty() || std::all_of(path.begin(), path.end(), isPlainPathChar))
        return path.toUtf8();
    QByteArray quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    quoted += path.toUtf8().replace("'", "'\\''");
    quoted += '\'';
    return quoted;
}

} // namespace bl
