// libFuzzer target: the command channel's line assembly and ProcessData under every capture mode.
// The input picks the mode (and the tool tap), the mode's input fields and where the received
// byte stream is cut into packets; the rest is the stream. Two channels receive it:
//   A  in the packets the input gives (cut anywhere);
//   B  in the same packets, each cut once more after every line end where the next byte is not
//      another line end (never leaving a packet of one byte at a packet's end: the channel holds
//      such a packet back for the next one).
// Properties:
//   - A and B read the same lines and end in the same state: every capture field, what they sent
//     to the box, the FTP no-ops, the wait dialog's bar and line, the tool text;
//   - the tool text is the stream without its NULs, however it was cut;
//   - for a 7-bit stream, the lines read plus the bytes still held are the stream without its
//     NULs and line ends (nothing lost, nothing made up);
//   - the mode's results stay in their ranges (answers, percentages, the bar), a captured du/df
//     line is one of the lines read, or pieces of one line read one after the other, and holds
//     what it was asked for, and a prompt line ends the modes that a prompt ends.
#include "FuzzSupport.h"
#include "core/ConnectionSettings.h"
#include "link/CommandChannel.h"
#include "tests/link/support/LinkFakes.h"
#include "widgets/SharedDialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

using namespace bl;
using bl::fuzz::check;

namespace {

const char *const kName = "fuzz_command_channel";

// Whether text is one piece read or pieces read one after the other (the pieces of one line
// that came in several packets).
bool readAsOneLine(const QStringList &lines, const QString &text) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString joined;
        for (qsizetype j = i; j < lines.size() && joined.size() < text.size(); ++j)
            joined += lines[j];
        if (joined == text)
            return true;
    }
    return text.isEmpty();
}

struct Mode {
    int which = 0; // 0 none, 1..12 as the channel's list of modes
    int step = 1;
    QString text; // DuLine / DfLine
    bool toolTap = false;
};

// The wait dialogs of the two channels, made once (a dialog per input would slow the run down).
TWAITform &waitForm(int which) {
    static TWAITform *forms[2] = {new TWAITform, new TWAITform};
    return *forms[which];
}

struct Rig {
    test::FakeTransport transport;
    FixedConnection settings{QStringLiteral("127.0.0.1"), QStringLiteral("root"),
                             QStringLiteral("pass word")};
    test::CountingPump pump;
    CommandChannel channel{transport, settings, pump};
    TWAITform &wait;
    QStringList lines;
    int noops = 0;

    Rig(const Mode &m, int form) : wait(waitForm(form)) {
        channel.setLineObserver([this](const QString &line) { lines << line; });
        channel.setFtpNoop([this] { ++noops; });
        channel.setWaitProgress(&wait);
        wait.GA->setRange(0, 100);
        wait.GA->setValue(0);
        wait.LBL1->setText(QStringLiteral("start"));
        channel.ToolTextOn = m.toolTap;
        CommandChannel &c = channel;
        switch (m.which) {
        case 1:
            c.LoginActive = true;
            c.LoginStep = 1 + (m.step - 1) % 4;
            break;
        case 2:
            c.AnswerYes = 1;
            break;
        case 3:
            c.CaptureMountAnswer = 1;
            break;
        case 4:
            c.LsProbe = 1;
            break;
        case 5:
            c.CaptureDuLine = 1;
            c.DuLine = m.text;
            break;
        case 6:
            c.SfdiskStep = 1 + (m.step - 1) % 6;
            break;
        case 7:
            c.DfState = 1 + (m.step - 1) % 2;
            c.DfLine = m.text;
            break;
        case 8:
            c.BackupStep = 1 + (m.step - 1) % 3;
            break;
        case 9:
            c.RestoreStep = 1 + (m.step - 1) % 5;
            break;
        case 10:
            c.TarMode = 1;
            break;
        case 11:
            c.InstallPhase = static_cast<std::uint8_t>(1 + (m.step - 1) % 3);
            break;
        case 12:
            c.FlashProgressOn = true;
            break;
        default:
            break;
        }
    }

    QString state() const {
        const CommandChannel &c = channel;
        QStringList s;
        s << QString::number(c.PromptSeen) << QString::number(c.LoginActive)
          << QString::number(c.LoginStep) << QString::number(c.LoginOk)
          << QString::number(c.AnswerYes) << QString::number(c.CaptureMountAnswer)
          << QString::number(c.MountAnswer) << QString::number(c.LsProbe)
          << QString::number(c.NoSuchFile) << QString::number(c.CaptureDuLine) << c.DuLine
          << QString::number(c.SfdiskStep) << QString::number(c.DfState) << c.DfLine
          << QString::number(c.BackupStep) << QString::number(c.RestoreStep)
          << QString::number(c.TarMode) << QString::number(c.InstallPhase)
          << QString::number(c.InstallResult) << QString::number(c.SimulatedPercent)
          << QString::number(c.FlashProgressOn) << QString::number(c.FlashPercent)
          << QString::fromLatin1(c.TelnetBuffer.toHex()) << QString::fromLatin1(c.ToolText.toHex())
          << QString::fromLatin1(transport.sent.toHex()) << QString::number(noops)
          << QString::number(wait.GA->value()) << wait.LBL1->text();
        return s.join(QStringLiteral(" | "));
    }
};

// B's packets: each of A's cut after its line ends where that keeps the channel's reading.
std::vector<QByteArray> refine(const std::vector<QByteArray> &packets) {
    std::vector<QByteArray> out;
    for (const QByteArray &p : packets) {
        if (p.size() <= 1) {
            out.push_back(p);
            continue;
        }
        qsizetype start = 0;
        for (qsizetype i = 0; i + 1 < p.size(); ++i) {
            if (p[i] != '\n')
                continue;
            // The next byte that counts (NULs are dropped before the lines are cut).
            qsizetype next = i + 1;
            while (next < p.size() && p[next] == '\0')
                ++next;
            if (next < p.size() && p[next] == '\n')
                continue;
            if (p.size() - (i + 1) < 2)
                continue;
            out.push_back(p.mid(start, i + 1 - start));
            start = i + 1;
        }
        out.push_back(p.mid(start));
    }
    return out;
}

void checkResults(const Rig &r, const Mode &m, const QByteArray &stream) {
    const CommandChannel &c = r.channel;
    check(c.MountAnswer >= 0 && c.MountAnswer <= 3, kName,
          QStringLiteral("MountAnswer out of range"));
    check(c.NoSuchFile == 0 || c.NoSuchFile == 1, kName, QStringLiteral("NoSuchFile out of range"));
    check(c.FlashPercent >= 0 && c.FlashPercent <= 999, kName,
          QStringLiteral("FlashPercent out of range: %1").arg(c.FlashPercent));
    check(c.SimulatedPercent >= 0 && c.SimulatedPercent <= 45, kName,
          QStringLiteral("SimulatedPercent out of range: %1").arg(c.SimulatedPercent));
    check(QList<int>{-1, 0, 1, 2, 127}.contains(c.InstallResult), kName,
          QStringLiteral("InstallResult out of range: %1").arg(c.InstallResult));
    check(r.wait.GA->value() >= r.wait.GA->minimum() && r.wait.GA->value() <= r.wait.GA->maximum(),
          kName, QStringLiteral("the bar left its range"));
    // A captured du/df line is a line of the stream: one piece read, or pieces read one after
    // the other without a line end between them (a 7-bit stream decodes the same either way).
    const bool asciiStream =
        std::all_of(stream.begin(), stream.end(), [](char ch) { return (ch & 0x80) == 0; });
    const auto wasRead = [&](const QString &captured) {
        return !asciiStream || readAsOneLine(r.lines, captured);
    };
    if (m.which == 5 && c.DuLine != m.text)
        check(wasRead(c.DuLine) && c.DuLine.contains(m.text) &&
                  !c.DuLine.contains(QLatin1String("-s")),
              kName, QStringLiteral("a du line that was not read or does not fit: ") + c.DuLine);
    if (m.which == 7) {
        check(c.DfState >= -1 && c.DfState <= 2, kName, QStringLiteral("DfState out of range"));
        if (c.DfLine != m.text)
            check(wasRead(c.DfLine) && c.DfLine.contains(m.text) &&
                      c.DfLine.contains(QLatin1Char('%')),
                  kName,
                  QStringLiteral("a df line that was not read or does not fit: ") + c.DfLine);
    }
    if (!r.lines.isEmpty())
        check(c.PromptSeen == r.lines.last().contains(QLatin1String("BL>")), kName,
              QStringLiteral("PromptSeen does not follow the last line"));
    const bool promptRead = std::any_of(r.lines.begin(), r.lines.end(), [](const QString &l) {
        return l.contains(QLatin1String("BL>"));
    });
    if (promptRead) {
        const bool on = (m.which == 2 && c.AnswerYes > 0) ||
                        (m.which == 3 && c.CaptureMountAnswer > 0) ||
                        (m.which == 4 && c.LsProbe > 0) || (m.which == 5 && c.CaptureDuLine > 0) ||
                        (m.which == 6 && c.SfdiskStep > 0) || (m.which == 7 && c.DfState > 0) ||
                        (m.which == 10 && c.TarMode > 0);
        check(!on, kName, QStringLiteral("a prompt line did not end the capture"));
    }

    QByteArray withoutNul = stream;
    withoutNul.replace('\0', QByteArray());
    if (m.toolTap)
        check(c.ToolText == withoutNul, kName, QStringLiteral("the tool text is not the stream"));
    else
        check(c.ToolText.isEmpty(), kName, QStringLiteral("tool text without the tap"));
    const bool sevenBit =
        std::all_of(stream.begin(), stream.end(), [](char ch) { return (ch & 0x80) == 0; });
    if (sevenBit) {
        QByteArray read = r.lines.join(QString()).toLatin1() + c.TelnetBuffer;
        QByteArray expected = withoutNul;
        expected.replace('\n', QByteArray());
        check(read.replace('\n', QByteArray()) == expected, kName,
              QStringLiteral("the lines read are not the stream"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    bl::fuzz::ensureApplication();
    bl::fuzz::InputReader in(data, size);
    Mode m;
    const std::uint8_t pick = in.byte();
    m.which = pick % 13;
    m.toolTap = (pick & 0x80) != 0;
    m.step = 1 + in.byte() % 6;
    m.text = QString::fromLatin1(in.bytes(12));
    std::vector<std::size_t> cuts;
    const int cutCount = in.byte() % 24;
    for (int i = 0; i < cutCount; ++i)
        cuts.push_back(in.byte() * 256u + in.byte());
    const QByteArray stream = in.rest();
    for (auto &cut : cuts)
        cut %= static_cast<std::size_t>(stream.size()) + 1;
    cuts.push_back(0);
    cuts.push_back(static_cast<std::size_t>(stream.size()));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<QByteArray> packets;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        packets.push_back(stream.mid(static_cast<qsizetype>(cuts[i]),
                                     static_cast<qsizetype>(cuts[i + 1] - cuts[i])));

    Rig a(m, 0), b(m, 1);
    for (const QByteArray &p : packets)
        a.channel.TnCnx1DataAvailable(p);
    for (const QByteArray &p : refine(packets))
        b.channel.TnCnx1DataAvailable(p);

    check(a.lines == b.lines, kName,
          QStringLiteral("cut after its line ends, the stream gives other lines: [%1] and [%2]")
              .arg(a.lines.join(QLatin1Char('|')), b.lines.join(QLatin1Char('|'))));
    const QString sa = a.state(), sb = b.state();
    check(sa == sb, kName,
          QStringLiteral("cut after its line ends, the stream ends in another state:\n%1\n%2")
              .arg(sa, sb));
    checkResults(a, m, stream);
    return 0;
}
