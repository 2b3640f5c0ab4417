#pragma once
#include <QString>

namespace bl {

// Which box a session talks to: the address and the login it logs in with.
struct BoxLogin {
    QString ip;
    QString login;
    bool isEmpty() const { return ip.isEmpty(); }
    bool operator==(const BoxLogin &) const = default;
};

// The box's address and login, read from the Configure page at the moment they are needed,
// so an edit takes effect at the next use.
class ConnectionSettings {
public:
    virtual ~ConnectionSettings() = default;
    virtual QString IP() const = 0;
    virtual QString Login() const = 0;
    virtual QString Password() const = 0;
};

// Fixed values, for tools and tests that have no window.
class FixedConnection : public ConnectionSettings {
public:
    FixedConnection(QString ip, QString login, QString password)
        : ip_(std::move(ip)), login_(std::move(login)), password_(std::move(password)) {}
    QString IP() const override { return ip_; }
    QString Login() const override { return login_; }
    QString Password() const override { return password_; }
    void set(QString ip, QString login, QString password) {
        ip_ = std::move(ip);
        login_ = std::move(login);
        password_ = std::move(password);
    }

private:
    QString ip_, login_, password_;
};

// The box's login reads Login and Password as one line each: a control character (CR, LF, NUL,
// an erase or interrupt key of its terminal ...) would end the line early or be acted on, and the
// rest would reach the box's shell. Every other character (blanks, quotes, $, ;, & ...) is fine.
bool LoginTextAllowed(const QString &text);
// The message that refuses a setting ("Login" or "Password"); it never holds the value.
QString LoginTextRefusal(const QString &setting);
// The refusal of the first of the two settings that holds a control character; empty when both
// can be sent. Every place that sends the login or the password asks this first.
QString LoginSettingsRefusal(const QString &login, const QString &password);
QString LoginSettingsRefusal(const ConnectionSettings &settings);

} // namespace bl
