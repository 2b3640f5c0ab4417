// libFuzzer target: the FTP client's reply parser on what a server may send (replies single and
// multi-line, garbage, lines of any length). The input is the control connection's text; each
// reply gets a parser of its own, as each reply the client reads.
// Properties:
//   - the received bytes give the same replies and the same end (waiting for more, overlong,
//     refused) whether they arrive at once or in pieces cut anywhere, with the client's bound on
//     a reply's size or a small one;
//   - while a reply waits for more, what is held of it stays within the bound, and no reply read
//     is larger than the bound;
//   - a line that starts a reply is refused exactly when it does not begin with a three-digit code
//     (first digit 1-5) followed by nothing, a blank or "-";
//   - a completed reply carries the code of its first line and one text line per line read;
//     written back in the protocol's form (first line "ddd-", the last "ddd "), it reads back
//     the same, complete at its last line and not before;
//   - the PWD path and the PASV port taken from a reply's text stay in their bounds, and the path,
//     quoted again, reads back the same.
#include "FuzzSupport.h"
#include "link/FtpClient.h"

#include <memory>
#include <vector>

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

struct Outcome {
    QList<FtpReply> replies;
    QString end;
};

// Reads the pieces as the client reads its socket: bytes come in, complete replies go out.
Outcome receive(const std::vector<QByteArray> &pieces, qsizetype limit) {
    Outcome out;
    QByteArray pending;
    auto parser = std::make_unique<FtpReplyParser>();
    for (const QByteArray &piece : pieces) {
        pending += piece;
        for (;;) {
            FtpReplyParser::Progress progress = FtpReplyParser::Progress::More;
            try {
                progress = parser->addBytes(pending, limit);
            } catch (const PlatformError &) {
                out.end = QStringLiteral("refused");
                return out;
            }
            if (progress == FtpReplyParser::Progress::Overlong) {
                out.end = QStringLiteral("overlong");
                return out;
            }
            if (progress == FtpReplyParser::Progress::More) {
                check(!pending.contains('\n') && pending.size() <= limit, kName,
                      QStringLiteral("%1 bytes held while waiting").arg(pending.size()));
                break;
            }
            qsizetype bytes = 0;
            for (const QString &line : parser->reply().lines)
                bytes += line.size();
            check(bytes <= limit, kName, QStringLiteral("a reply of %1 characters").arg(bytes));
            out.replies << parser->reply();
            parser = std::make_unique<FtpReplyParser>();
        }
    }
    out.end = QStringLiteral("more");
    return out;
}

bool sameReplies(const QList<FtpReply> &a, const QList<FtpReply> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].lines != b[i].lines)
            return false;
    return true;
}

// The stream cut into pieces at places drawn from the input's own bytes, so that a seed stays
// plain server text.
std::vector<QByteArray> pieces(const QByteArray &stream, std::uint32_t seed) {
    std::vector<QByteArray> out;
    qsizetype at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype length =
            (seed >> 16) % 8 == 0 ? 1 + (seed >> 8) % 4096 : 1 + (seed >> 8) % 17;
        out.push_back(stream.mid(at, length));
        at += length;
    }
    return out;
}

void checkSplitting(const QByteArray &stream) {
    std::uint32_t hash = 2166136261u;
    for (char c : stream)
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    for (const qsizetype limit : {FtpReplyParser::MaxReplyBytes, qsizetype(16 + hash % 2048)}) {
        const Outcome whole = receive({stream}, limit);
        const Outcome cut = receive(pieces(stream, hash), limit);
        check(whole.end == cut.end && sameReplies(whole.replies, cut.replies), kName,
              QStringLiteral("at once: %1 replies, %2; in pieces: %3 replies, %4 (bound %5)")
                  .arg(whole.replies.size())
                  .arg(whole.end)
                  .arg(cut.replies.size())
                  .arg(cut.end)
                  .arg(limit));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray stream(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checkSplitting(stream);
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
