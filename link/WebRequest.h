#pragma once
// Requests to the box's web interface. The program asks the box itself to fetch a page of its own
// web interface (wget on the box), so these are shell lines typed into the command channel. One
// routine builds every such line: the whole URL is single-quoted for the box's shell, so that no
// setting and no text can change what the box runs.
//
// The box's wget takes the URL's "user:password" as written (the text after "http://" up to the
// last "@" before the first "/") and sends it base64-encoded as Basic authentication, without
// percent-decoding it. So the login and the password stand in the URL exactly as typed, and a
// login or password that wget cannot carry is refused before any line is sent.
#include "core/Errors.h"
#include "core/TextHelpers.h"

#include <QString>
#include <optional>

namespace bl {

class ConnectionSettings;

// Every character other than ASCII letters, digits, ".", "-" and "_" as "%" and two upper-case
// hexadecimal digits of its UTF-8 bytes (a blank becomes "%20").
QString PercentEncode(const QString &text);
// The text in single quotes for a POSIX shell; a single quote inside becomes '\''.
QString ShellQuote(const QString &text);

// Why the box's wget cannot log in with these settings, naming the setting (never its value):
// a "/" in the Login or the Password (wget ends the login part at the first "/"), a ":" in the
// Login (Basic authentication splits at the first ":"), or a control character. None when it can.
std::optional<QString> WebLoginProblem(const ConnectionSettings &settings);

// A web request that cannot be sent with the current settings; the text is WebLoginProblem's.
class WebLoginRefused : public PlatformError {
public:
    using PlatformError::PlatformError;
};
// Raises WebLoginRefused when WebLoginProblem finds a problem. Operations call it before their
// first box command, so nothing is sent for a request that could not log in.
void CheckWebLogin(const ConnectionSettings &settings);

// "wget -O - " + the single-quoted URL "http://" + Login + ":" + Password + "@" + IP + path +
// " >/dev/null" (the page goes to standard output, which the shell drops: the box's wget deletes
// its -O file after a failed request, so it is never given /dev/null), with the settings as read
// now and the login and password as typed (CheckWebLogin is applied first: WebLoginRefused when
// they cannot be sent). path is the part after the address ("/cgi-bin/admin?command=reboot");
// characters that cannot stand in a URL (blanks, controls, quotes, non-ASCII) are percent-encoded
// in it, "%", "&", "=", "?" and "/" are kept as they are, so a caller percent-encodes user text
// itself (PercentEncode). A Login or Password holding a control character is refused with
// PlatformError (the message of LoginSettingsRefusal), so no such line is ever built.
QString WebRequest(const ConnectionSettings &settings, const QString &path);

namespace webpath {
inline const QString Standby = QStringLiteral("/cgi-bin/admin?command=standby");
inline const QString Reboot = QStringLiteral("/cgi-bin/admin?command=reboot");
// "/cgi-bin/" + "reloadSettings", "reloadUserBouquets" or "reloadTimerList".
QString Reload(const QString &what);
// "/cgi-bin/xmessage?timeout=" + seconds + "&caption=Brimmerlode&body=" + body (body as given:
// percent-encode user text in it).
QString XMessage(const QString &timeoutSeconds, const QString &body);
} // namespace webpath

} // namespace bl
