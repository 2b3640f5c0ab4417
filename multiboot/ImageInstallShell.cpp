#include "multiboot/ImageInstallShell.h"
#include "link/CommandChannel.h"
#include "link/Session.h"
#include "link/WebRequest.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace bl {

namespace {
// The status line the box prints for "echo BLRC""=$?": the command's own echo holds BLRC""=
// instead, so only the answer matches.
const QString kStatusTag = QStringLiteral("BLRC=");
const QString kStatusCommand = QStringLiteral("echo BLRC\"\"=$?");
} // namespace

BoxTimeout::BoxTimeout(const QString &what)
    : PlatformError(QStringLiteral("The box did not answer in time (") + what +
                    QStringLiteral(").")) {}

BoxShell::BoxShell(Session &session) : session_(session) {}

CommandChannel &BoxShell::channel() const {
    return session_.Channel;
}

void BoxShell::Run(const QString &command, int timeoutMs) {
    CommandChannel &ch = channel();
    ch.TelnetString(command, true);
    if (!ch.WaitPrompt(timeoutMs > 0 ? timeoutMs : PromptMs))
        throw BoxTimeout(command);
}

int BoxShell::LastStatus() {
    CommandChannel &ch = channel();
    ch.DuLine = kStatusTag;
    ch.CaptureDuLine = 1;
    ch.TelnetString(kStatusCommand, true);
    WaitWhile([&ch] { return ch.CaptureDuLine > 0; }, PromptMs, kStatusCommand);
    static const QRegularExpression status(QStringLiteral("BLRC=(\\d+)"));
    const QRegularExpressionMatch m = status.match(ch.DuLine);
    if (!m.hasMatch())
        throw PlatformError(QStringLiteral("The box gave no exit status."));
    return m.captured(1).toInt();
}

int BoxShell::RunStatus(const QString &command, int timeoutMs) {
    Run(command, timeoutMs);
    return LastStatus();
}

void BoxShell::WaitWhile(const std::function<bool()> &busy, int timeoutMs, const QString &what) {
    QElapsedTimer clock;
    clock.start();
    CommandChannel &ch = channel();
    while (busy()) {
        if (clock.elapsed() > timeoutMs)
            throw BoxTimeout(what);
        ch.Poll();
    }
}

bool BoxShell::Exists(const QString &boxPath) {
    return RunStatus(QStringLiteral("test -e ") + ShellQuote(boxPath)) == 0;
}

QString WriteLineCommand(const QString &text, const QString &boxPath) {
    QString format;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9')) {
            format += QChar(byte);
        } else {
            format += QStringLiteral("\\%1").arg(byte, 3, 8, QChar(u'0'));
        }
    }
    return QStringLiteral("printf '") + format + QStringLiteral("\\n' > ") + ShellQuote(boxPath);
}

} // namespace bl
