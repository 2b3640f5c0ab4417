#pragma once
// Real peers for the link's tests, each on a loopback address 127.0.3.N of its own (N is taken
// with a lock file, so test processes running side by side never share one) on the real ports:
// pyftpdlib and vsftpd (FTP, port 21), BusyBox telnetd with a small login script (port 23), and
// a scripted FTP peer for the edge cases. Every peer is stopped by its destructor.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace bl::test {

// One loopback address 127.0.3.N held for the lifetime of the object.
class LoopbackAddress {
public:
    LoopbackAddress();
    ~LoopbackAddress();
    LoopbackAddress(const LoopbackAddress &) = delete;
    LoopbackAddress &operator=(const LoopbackAddress &) = delete;
    const QString &ip() const { return ip_; }

private:
    int fd_ = -1;
    QString ip_;
};

// Why peers cannot run here (empty when they can): they need root for the ports.
QString peersUnavailable();
// The folder of the peer scripts.
QString peerScriptDir();

class PeerProcess {
public:
    ~PeerProcess();
    // Starts the program and waits until it accepts connections on ip:port (at most 10 s).
    void start(const QString &program, const QStringList &args, const QString &ip, quint16 port);
    // Starts the program and waits until it prints a line "READY" (at most 10 s).
    void startUntilReady(const QString &program, const QStringList &args);
    void stop();
    QString output();

private:
    std::unique_ptr<QProcess> process_;
};

// An FTP server with one account, rooted at a fresh folder.
class FtpPeer {
public:
    enum class Kind { PyFtpdLib, Vsftpd };
    explicit FtpPeer(Kind kind, const QString &ip = QString());
    static const char *name(Kind kind) { return kind == Kind::PyFtpdLib ? "pyftpdlib" : "vsftpd"; }

    const QString &ip() const { return ip_; }
    QString user() const { return QStringLiteral("root"); }
    QString password() const { return password_; }
    // The host folder that the server shows as "/".
    QString root() const { return root_.path(); }
    QString hostPath(const QString &boxPath) const { return root() + boxPath; }

private:
    std::unique_ptr<LoopbackAddress> address_;
    QString ip_;
    QTemporaryDir root_;
    QTemporaryDir work_;
    QString password_;
    PeerProcess process_;
};

// BusyBox telnetd whose login asks "box login:" and "Password:", answers a wrong login with
// "Login incorrect" and starts BusyBox ash in `home` with the prompt "~ > "; with boxTmp, the
// shell sees home + "/tmp" as /tmp (in a mount namespace of its own), as the box's /tmp.
class TelnetPeer {
public:
    TelnetPeer(const QString &ip, const QString &home, const QString &user, const QString &password,
               bool boxTmp = false);
    ~TelnetPeer();
    void stop();

private:
    QTemporaryDir work_;
    PeerProcess process_;
};

// The scripted FTP peer (peers/scripted_ftpd.py) serving one connection.
class ScriptedFtpPeer {
public:
    explicit ScriptedFtpPeer(const QString &scenario);
    const QString &ip() const { return address_.ip(); }
    // The command lines received so far.
    QStringList commands() const;

private:
    LoopbackAddress address_;
    QTemporaryDir work_;
    PeerProcess process_;
};

} // namespace bl::test
