#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A BusyBox telnetd on a loopback address of 127.0.3.200 … 127.0.3.250, port 23, with a small
// login program that behaves like the box's: a greeting line, "dreambox login: ", "Password: "
// (without echo), "Login incorrect" for a wrong account, and after a good one BusyBox ash in "/"
// with a prompt that reads "~ > " there and "<folder> > " elsewhere. Needs root (port 23, telnetd's
// ptys).
class TelnetdPeer {
public:
    struct Account {
        QString login;
        QString password;
        int refuseFirst = 0; // this many logins are refused whatever they hold
    };

    explicit TelnetdPeer(Account account);
    ~TelnetdPeer();
    TelnetdPeer(const TelnetdPeer &) = delete;
    TelnetdPeer &operator=(const TelnetdPeer &) = delete;

    // Starts telnetd on the first free address; false with a reason when none would serve.
    bool start(QString *error);
    void stop();
    QString address() const { return address_; }
    // A scratch folder for the test's files, removed with the peer.
    QString scratchDir() const { return dir_.path() + QStringLiteral("/files"); }

private:
    bool writeLoginProgram(QString *error);

    Account account_;
    QByteArray token_; // in the greeting: tells our server from another on the address
    QTemporaryDir dir_;
    QProcess telnetd_;
    QString address_;
};
