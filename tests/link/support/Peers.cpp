#include "tests/link/support/Peers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bl::test {

namespace {
// The test account of the vsftpd peers: the PAM database that scripts/setup.d/link.sh writes.
const QString kVsftpdPassword = QStringLiteral("dream box;\"$(x)@:");
const QString kPamService = QStringLiteral("/etc/pam.d/bl-link-test-vsftpd");

void writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms = {}) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    f.close();
    if (perms)
        f.setPermissions(perms);
}
} // namespace

LoopbackAddress::LoopbackAddress() {
    for (int n = 1; n < 255; ++n) {
        const QByteArray lock = QStringLiteral("/tmp/bl-link-peer-127.0.3.%1.lock").arg(n).toUtf8();
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            ip_ = QStringLiteral("127.0.3.%1").arg(n);
            return;
        }
        ::close(fd);
    }
    throw std::runtime_error("no free loopback address 127.0.3.N");
}

LoopbackAddress::~LoopbackAddress() {
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

QString peersUnavailable() {
    if (::geteuid() != 0)
        return QStringLiteral("the peers need root (ports 21 and 23)");
    return {};
}

QString peerScriptDir() {
    return QStringLiteral(BL_LINK_PEER_DIR);
}

PeerProcess::~PeerProcess() {
    stop();
}

void PeerProcess::start(const QString &program, const QStringList &args, const QString &ip,
                        quint16 port) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(program, args);
    if (!process_->waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(ip, port);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return;
        }
        if (process_->state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    const std::string out = output().toStdString();
    stop();
    throw std::runtime_error(program.toStdString() + " did not come up on " + ip.toStdString() +
                             ": " + out);
}

void PeerProcess::startUntilReady(const QString &program, const QStringList &args) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(program, args);
    if (!process_->waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
    QByteArray seen;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning) {
        process_->waitForReadyRead(100);
        seen += process_->readAll();
        if (seen.contains("READY\n"))
            return;
    }
    stop();
    throw std::runtime_error(program.toStdString() + " did not come up: " + seen.toStdString());
}

void PeerProcess::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    process_.reset();
}

QString PeerProcess::output() {
    return process_ ? QString::fromUtf8(process_->readAll()) : QString();
}

FtpPeer::FtpPeer(Kind kind, const QString &ip) {
    if (ip.isEmpty()) {
        address_ = std::make_unique<LoopbackAddress>();
        ip_ = address_->ip();
    } else {
        ip_ = ip;
    }
    if (kind == Kind::PyFtpdLib) {
        password_ = QStringLiteral("py ftp;'\"$(pw)");
        process_.startUntilReady("/usr/bin/python3", {peerScriptDir() + "/pyftpd.py", ip_, "21",
                                                      root_.path(), user(), password_});
        return;
    }
    if (!QFile::exists(kPamService))
        throw std::runtime_error("vsftpd's PAM service is missing: run scripts/setup");
    password_ = kVsftpdPassword;
    const QString empty = work_.filePath("empty");
    QDir().mkdir(empty);
    const QString conf = work_.filePath("vsftpd.conf");
    const QString text = QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=%1\n"
                                        "listen_port=21\nbackground=NO\n"
                                        "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                                        "chroot_local_user=YES\nallow_writeable_chroot=YES\n"
                                        "local_root=%2\nlocal_umask=022\nchmod_enable=YES\n"
                                        "pam_service_name=bl-link-test-vsftpd\n"
                                        "secure_chroot_dir=%3\nseccomp_sandbox=NO\n"
                                        "isolate=NO\nisolate_network=NO\npasv_enable=YES\n"
                                        "xferlog_enable=NO\ndirmessage_enable=NO\n"
                                        "connect_from_port_20=NO\nuserlist_enable=NO\n"
                                        "delay_failed_login=0\n")
                             .arg(ip_, root_.path(), empty);
    writeFile(conf, text.toUtf8());
    process_.start("/usr/sbin/vsftpd", {conf}, ip_, 21);
}

TelnetPeer::TelnetPeer(const QString &ip, const QString &home, const QString &user,
                       const QString &password, bool boxTmp) {
    // The peer's tmp folder over /tmp, in a mount namespace of the shell's own: a tool uploaded
    // as /tmp/NAME is the one that runs, as on a box. (The peer's folder itself may lie under
    // /tmp and is then reachable only from the shell's starting folder.)
    const QString tmp = boxTmp ? QStringLiteral("  exec /usr/bin/unshare -m --propagation private "
                                                "/bin/busybox sh -c \"/bin/busybox mount --bind "
                                                "'%1/tmp' /tmp && exec /bin/busybox sh -i\"\n")
                                     .arg(home)
                               : QString();
    writeFile(work_.filePath("user"), user.toUtf8());
    writeFile(work_.filePath("password"), password.toUtf8());
    const QString dir = work_.path();
    const QString script =
        QStringLiteral("#!/bin/busybox sh\n"
                       "cr=$(printf '\\r')\n"
                       "cd '%1'\n"
                       "printf 'box login: '\n"
                       "IFS= read -r user; user=${user%\"$cr\"}\n"
                       "printf 'Password: '\n"
                       "stty -echo 2>/dev/null; IFS= read -r pass; stty echo 2>/dev/null; echo\n"
                       "pass=${pass%\"$cr\"}\n"
                       "if [ \"$user\" = \"$(cat '%2/user')\" ] && "
                       "[ \"$pass\" = \"$(cat '%2/password')\" ]; then\n"
                       "  export HOME='%1' PS1='~ > '\n"
                       "%3"
                       "  exec /bin/busybox sh -i\n"
                       "fi\n"
                       "echo 'Login incorrect'\n"
                       "sleep 1\n"
                       "exit 1\n")
            .arg(home, dir, tmp);
    writeFile(work_.filePath("login.sh"), script.toUtf8(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    process_.start("/bin/busybox",
                   {"telnetd", "-F", "-p", "23", "-b", ip, "-l", work_.filePath("login.sh")}, ip,
                   23);
}

TelnetPeer::~TelnetPeer() {
    stop();
}

void TelnetPeer::stop() {
    process_.stop();
}

ScriptedFtpPeer::ScriptedFtpPeer(const QString &scenario) {
    process_.startUntilReady("/usr/bin/python3",
                             {peerScriptDir() + "/scripted_ftpd.py", address_.ip(), "21", scenario,
                              work_.filePath("commands.log")});
}

QStringList ScriptedFtpPeer::commands() const {
    QFile f(work_.path() + "/commands.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace bl::test
