#include "link/WebRequest.h"
#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/TextHelpers.h"

#include <cstring>

namespace bl {

namespace {
// Works on UTF-8 bytes, not on characters, so "é" becomes "%C3%A9". keep lists the further ASCII
// characters that pass unchanged.
QString encodeExcept(const QString &text, const char *keep) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        // The range test stands before strchr because strchr would find a zero byte at the
        // terminator of keep and let it through.
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '.' || b == '-' || b == '_' ||
                           (b > 32 && b < 127 && std::strchr(keep, c) != nullptr);
        if (plain) {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}
} // namespace

QString PercentEncode(const QString &text) {
    return encodeExcept(text, "");
}

// For example, it's becomes 'it'\''s': the quote is closed, an escaped quote added and the quoting
// reopened. Empty text gives '', still one argument.
QString ShellQuote(const QString &text) {
    QString inner = text;
    inner.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

std::optional<QString> WebLoginProblem(const ConnectionSettings &settings) {
    const auto problem = [](const QString &text, bool isLogin) -> std::optional<QString> {
        const QString name = isLogin ? QStringLiteral("Login") : QStringLiteral("Password");
        QString what;
        for (const QChar c : text) {
            if (!LoginTextAllowed(QString(c))) {
                what = QStringLiteral("a control character");
                break;
            }
            if (c == u'/') {
                what = QStringLiteral("a \"/\"");
                break;
            }
            // Only the Login is tested for this: a password such as "a:b" passes.
            if (isLogin && c == u':') {
                what = QStringLiteral("a \":\"");
                break;
            }
        }
        if (what.isEmpty())
            return std::nullopt;
        return QStringLiteral("The %1 setting holds %2, which the box's wget cannot pass to its "
                              "web interface. Nothing was sent to the box; change the %1 on the "
                              "box and in the Configure page.")
            .arg(name, what);
    };
    // The Login comes first, so when both settings have a problem only the Login's is reported.
    if (auto p = problem(settings.Login(), true))
        return p;
    return problem(settings.Password(), false);
}

void CheckWebLogin(const ConnectionSettings &settings) {
    if (auto p = WebLoginProblem(settings))
        throw WebLoginRefused(*p);
}

QString WebRequest(const ConnectionSettings &settings, const QString &path) {
    CheckWebLogin(settings); // control characters too: no line of them reaches the shell
    // Login and password as typed (the single quotes protect them from the shell); the host keeps
    // what an address or a name with a port needs; anything else is encoded.
    const QString url = QStringLiteral("http://") + settings.Login() + QLatin1Char(':') +
                        settings.Password() + QLatin1Char('@') +
                        encodeExcept(settings.IP(), ":[]") +
                        encodeExcept(path, "/?&=%+,;:@!*()~$'");
    // The page goes to wget's standard output, dropped by the shell: the box's wget unlinks an
    // -O file when the request fails (a refused login, a missing page), and as root that would
    // be the box's /dev/null.
    return QStringLiteral("wget -O - ") + ShellQuote(url) + QStringLiteral(" >/dev/null");
}

namespace webpath {
QString Reload(const QString &what) {
    return QStringLiteral("/cgi-bin/") + what;
}
// WebRequest keeps "&" and "%" in a path, so a raw "&" in body would start a new parameter.
QString XMessage(const QString &timeoutSeconds, const QString &body) {
    return QStringLiteral("/cgi-bin/xmessage?timeout=") + timeoutSeconds +
           QStringLiteral("&caption=Brimmerlode&body=") + body;
}
} // namespace webpath

} // namespace bl
