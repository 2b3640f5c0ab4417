// libFuzzer target: the FTP client's reply parser on what a server may send (replies single and
// multi-line, garbage, lines of any length). The input is cut into lines as the client cuts the
// control connection's text (LF ends a line, a CR before it is dropped); each reply gets a parser
// of its own, as each reply the client reads.
// Properties:
//   - a line that starts a reply is refused exactly when it does not begin with a three-digit code
//     (first digit 1-5) followed by nothing, a blank or "-";
//   - a completed reply carries the code of its first line and one text line per line read;
//     written back in the protocol's form (first line "ddd-", the last "ddd "), it reads back
//     the same, complete at its last line and not before;
//   - the PWD path and the PASV port taken from a reply's text stay in their bounds, and the path,
//     quoted again, reads back the same.
#include "FuzzSupport.h"
#include "link/FtpClient.h"

using namespace bl;
using bl::fuzz::check;

namespace {

const char *const kName = "fuzz_ftp_reply";

bool digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The protocol's reply start: three ASCII digits, the first 1-5.
bool startsReply(const QString &line) {
    if (line.size() < 3 || line[0] < u'1' || line[0] > u'5' || !digit(line[1]) || !digit(line[2]))
        return false;
    return line.size() == 3 || line[3] == u' ' || line[3] == u'-';
}

QStringList wireForm(const FtpReply &r) {
    const QString code = QString::number(r.code);
    if (r.lines.size() == 1)
        return {code + u' ' + r.lines[0]};
    QStringList out{code + u'-' + r.lines.first()};
    for (qsizetype i = 1; i + 1 < r.lines.size(); ++i)
        out << r.lines[i];
    out << code + u' ' + r.lines.last();
    return out;
}

void checkReply(const FtpReply &r, const QStringList &read) {
    check(r.code >= 100 && r.code <= 599 && QString::number(r.code) == read.first().left(3), kName,
          QStringLiteral("the code is not the first line's: ") + read.first());
    check(r.lines.size() == read.size(), kName,
          QStringLiteral("%1 text lines from %2 lines").arg(r.lines.size()).arg(read.size()));
    FtpReplyParser again;
    const QStringList wire = wireForm(r);
    for (qsizetype i = 0; i < wire.size(); ++i) {
        bool done = false;
        try {
            done = again.addLine(wire[i]);
        } catch (const PlatformError &) {
            bl::fuzz::fail(kName, QStringLiteral("the written reply is refused: ") + wire[i]);
        }
        check(
            done == (i + 1 == wire.size()), kName,
            QStringLiteral("the written reply ends at line %1 of %2").arg(i + 1).arg(wire.size()));
    }
    check(again.reply().code == r.code && again.reply().lines == r.lines, kName,
          QStringLiteral("written and read back, the reply differs: ") + r.text());

    const QString text = r.text();
    const int port = PassivePort(text);
    check(port == -1 || (port >= 1 && port <= 65535), kName,
          QStringLiteral("PASV port out of range: %1").arg(port));
    const QString path = QuotedPath(text);
    check(path.size() <= text.size(), kName, QStringLiteral("a path longer than the reply"));
    if (!path.isEmpty()) {
        QString quoted = path;
        quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
        check(QuotedPath(QStringLiteral("\"") + quoted + QStringLiteral("\" is current")) == path,
              kName, QStringLiteral("the quoted path reads back otherwise: ") + path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray stream(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QList<QByteArray> raw = stream.split('\n');
    raw.removeLast(); // the text after the last line end is not a line yet
    auto parser = std::make_unique<FtpReplyParser>();
    QStringList read;
    for (QByteArray bytes : raw) {
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString line = QString::fromUtf8(bytes);
        const bool starting = read.isEmpty();
        bool done = false;
        try {
            done = parser->addLine(line);
        } catch (const PlatformError &) {
            check(starting && !startsReply(line), kName,
                  QStringLiteral("a line refused that may start or continue a reply: ") + line);
            return 0; // the client drops the connection here
        }
        check(!starting || startsReply(line), kName,
              QStringLiteral("a reply started by a line without a code: ") + line);
        read << line;
        if (done) {
            checkReply(parser->reply(), read);
            read.clear();
            parser = std::make_unique<FtpReplyParser>();
        }
    }
    return 0;
}
