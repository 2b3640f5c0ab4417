#include "link/WebRequest.h"
#include "app/core/ConnectionSettings.h"
#include "app/core/Helpers.h"

#include <cstring>

namespace bl {

namespace {
QString encodeExcept(const QString &text, const char *keep) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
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

QString ShellQuote(const QString &text) {
    QString inner = text;
    inner.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString WebRequest(const ConnectionSettings &settings, const QString &path) {
    if (const QString refused = LoginSettingsRefusal(settings); !refused.isEmpty())
        throw PlatformError(refused);
    // The host keeps what an address or a name with a port needs; anything else is encoded.
    const QString url = QStringLiteral("http://") + PercentEncode(settings.Login()) +
                        QLatin1Char(':') + PercentEncode(settings.Password()) + QLatin1Char('@') +
                        encodeExcept(settings.IP(), ":[]") +
                        encodeExcept(path, "/?&=%+,;:@!*()~$'");
    return QStringLiteral("wget -O /dev/null ") + ShellQuote(url);
}

namespace webpath {
QString Reload(const QString &what) {
    return QStringLiteral("/cgi-bin/") + what;
}
QString XMessage(const QString &timeoutSeconds, const QString &body) {
    return QStringLiteral("/cgi-bin/xmessage?timeout=") + timeoutSeconds +
           QStringLiteral("&caption=Brimmerlode&body=") + body;
}
} // namespace webpath

} // namespace bl
