#pragma once
// Requests to the box's web interface. The program asks the box itself to fetch a page of its own
// web interface (wget on the box), so these are shell lines typed into the command channel. One
// routine builds every such line: the user and the password are percent-encoded inside the URL
// and the whole URL is single-quoted for the box's shell, so that no setting and no text can
// change what the box runs.
#include <QString>

namespace bl {

class ConnectionSettings;

// Every character other than ASCII letters, digits, ".", "-" and "_" as "%" and two upper-case
// hexadecimal digits of its UTF-8 bytes (a blank becomes "%20").
QString PercentEncode(const QString &text);
// The text in single quotes for a POSIX shell; a single quote inside becomes '\''.
QString ShellQuote(const QString &text);

// "wget -O /dev/null " + the single-quoted URL "http://" + user + ":" + password + "@" + IP +
// path, with the Login and Password settings percent-encoded, as read now. path is the part
// after the address ("/cgi-bin/admin?command=reboot"); characters that cannot stand in a URL
// (blanks, controls, quotes, non-ASCII) are percent-encoded in it, "%", "&", "=", "?" and "/"
// are kept as they are, so a caller percent-encodes user text itself (PercentEncode).
// A Login or Password holding a control character is refused with PlatformError (the message
// of LoginSettingsRefusal), so no such line is ever built.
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
