/*
 * Checks the login and password before they go to the box, scanning each text and answering with a
 * refusal message that names the first bad setting.
 */
#include "core/ConnectionSettings.h"

namespace bl {

bool LoginTextAllowed(const QString &text) {
    // Category Cc is U+0000 to U+001F and U+007F to U+009F, so a tab is refused too; an empty text
    // passes.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString LoginTextRefusal(const QString &setting) {
    return QStringLiteral("The %1 setting holds a control character (such as a line break) that "
                          "the box's login cannot take, so nothing was sent to the box. Type the "
                          "%1 again on the Configure page.")
        .arg(setting);
}

QString LoginSettingsRefusal(const QString &login, const QString &password) {
    if (!LoginTextAllowed(login))
        return LoginTextRefusal(QStringLiteral("Login"));
    if (!LoginTextAllowed(password))
        return LoginTextRefusal(QStringLiteral("Password"));
    return {};
}

QString LoginSettingsRefusal(const ConnectionSettings &settings) {
    return LoginSettingsRefusal(settings.Login(), settings.Password());
}

} // namespace bl
