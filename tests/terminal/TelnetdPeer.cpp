/*
 * Runs BusyBox telnetd on a loopback address with a generated shell script as its login program.
 * Starting writes the script, then walks the address range, launching telnetd on a free address
 * and connecting to it until the greeting shows the random token. That token ties the script to
 * the probe, so a server of another test process is not mistaken for this one. The address is set
 * only after such a greeting and cleared on stop.
 */
#include "tests/terminal/TelnetdPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

QString shellSingleQuoted(const QString &s) {
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Tests the port by binding it; the probe lets go of it on return, so another process can still
// take it before telnetd does.
bool portFree(const QString &address) {
    QTcpServer probe;
    return probe.listen(QHostAddress(address), 23);
}

// True when the server on the address is ours: its greeting carries our token.
bool answersWith(const QString &address, const QByteArray &token) {
    QTcpSocket s;
    s.connectToHost(address, 23);
    if (!s.waitForConnected(500))
        return false;
    QByteArray greeting;
    const QDeadlineTimer deadline(5000);
    // The wait is kept at 1 ms or more, since Qt reads -1 as no time limit. A false return, on
    // timeout or a closed connection, also ends the loop.
    while (!greeting.contains("login: ") && !deadline.hasExpired() &&
           s.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        greeting += s.readAll();
    s.abort();
    // The script prints the token line before the login prompt, so once the prompt has arrived the
    // token has too.
    return greeting.contains(token);
}

} // namespace

// Base 36 gives only digits and letters, so the token can stand inside the script's quoted echo
// without escaping.
TelnetdPeer::TelnetdPeer(Account account)
    : account_(std::move(account)),
      token_(QByteArray::number(QRandomGenerator::global()->generate64(), 36)) {}

// Stopping here comes before the members are destroyed, so telnetd has been told to end before its
// script's folder is removed.
TelnetdPeer::~TelnetdPeer() {
    stop();
}

// The script counts tries per connection and accepts only above the limit: with refuseFirst 1, try
// 1 fails whatever it holds and try 2 can pass. The account and token go in through one arg call,
// so a password containing %4 is not itself replaced.
bool TelnetdPeer::writeLoginProgram(QString *error) {
    if (!dir_.isValid() || !QDir().mkpath(scratchDir())) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Echo goes off before the password prompt, as with a real login, so that an answer that
    // comes at once is never echoed.
    const QString script =
        QStringLiteral(
            "#!/bin/busybox sh\n"
            "refuse=%1\n"
            "tries=0\n"
            "cr=$(printf '\\r')\n"
            "echo 'Test box %4'\n"
            "while :; do\n"
            "  printf 'dreambox login: '\n"
            "  IFS= read -r user || exit 1\n"
            "  stty -echo\n"
            "  printf 'Password: '\n"
            "  IFS= read -r pass || exit 1\n"
            "  stty echo\n"
            "  echo\n"
            "  user=${user%\"$cr\"}\n"
            "  pass=${pass%\"$cr\"}\n"
            "  tries=$((tries + 1))\n"
            "  if [ \"$tries\" -gt \"$refuse\" ] && [ \"$user\" = %2 ] && [ \"$pass\" = %3 ]; "
            "then\n"
            "    break\n"
            "  fi\n"
            "  echo 'Login incorrect'\n"
            "done\n"
            "cd /\n"
            "export HOME=/\n"
            "export PS1='$(if [ \"$PWD\" = / ]; then echo \"~\"; else echo \"$PWD\"; fi) > '\n"
            "exec /bin/busybox sh\n")
            .arg(account_.refuseFirst)
            .arg(shellSingleQuoted(account_.login), shellSingleQuoted(account_.password),
                 QString::fromLatin1(token_));
    QFile f(dir_.path() + QStringLiteral("/login"));
    if (!f.open(QIODevice::WriteOnly) || f.write(script.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write the login program");
        return false;
    }
    // Closing flushes the buffered script and gives up the write handle; Linux refuses to execute
    // a file that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                     QFileDevice::ExeOther);
    return true;
}

bool TelnetdPeer::start(QString *error) {
    if (!writeLoginProgram(error))
        return false;
    // Tests run side by side: each process starts its search elsewhere in the range, and an
    // address counts as ours only when the server there greets with our token.
    const int first = static_cast<int>(QCoreApplication::applicationPid() % 51);
    // The modulo wraps the search round the range: process id 1000 gives first = 31, so it tries
    // .231 up to .250, then .200 up to .230.
    for (int i = 0; i < 51; ++i) {
        const QString address = QStringLiteral("127.0.3.%1").arg(200 + (first + i) % 51);
        if (!portFree(address))
            continue;
        telnetd_.setProgram(QStringLiteral("/bin/busybox"));
        // With -F telnetd stays in the foreground, so it remains the child that QProcess watches
        // and can terminate.
        telnetd_.setArguments({QStringLiteral("telnetd"), QStringLiteral("-F"),
                               QStringLiteral("-p"), QStringLiteral("23"), QStringLiteral("-b"),
                               address, QStringLiteral("-l"), dir_.path() + "/login"});
        telnetd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        telnetd_.start();
        if (!telnetd_.waitForStarted(5000)) {
            *error = QStringLiteral("cannot start busybox telnetd: ") + telnetd_.errorString();
            // A program that cannot be started would fail on the other addresses too, so the
            // search ends here.
            return false;
        }
        const QDeadlineTimer deadline(10000);
        while (telnetd_.state() == QProcess::Running && !deadline.hasExpired()) {
            // Each probe gets its own login process, so its dropped connection uses up none of the
            // refusals meant for the test.
            if (answersWith(address, token_) && telnetd_.state() == QProcess::Running) {
                address_ = address;
                return true;
            }
            QThread::msleep(20);
        }
        stop(); // another server took the address meanwhile: try the next one
    }
    *error = QStringLiteral("no free address in 127.0.3.200-250 for telnetd");
    return false;
}

void TelnetdPeer::stop() {
    // Does nothing to a process that is not running, so repeated calls and the destructor's call
    // are harmless.
    if (telnetd_.state() != QProcess::NotRunning) {
        telnetd_.terminate();
        if (!telnetd_.waitForFinished(5000)) {
            telnetd_.kill();
            telnetd_.waitForFinished(5000);
        }
    }
    address_.clear();
}
