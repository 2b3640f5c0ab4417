#include "link/CommandChannel.h"

#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/TextHelpers.h"

#include <QElapsedTimer>
#include <algorithm>

namespace bl {

namespace {
const QString kPrompt = QStringLiteral("BL>");

bool has(const QString &line, const char *text) {
    return line.contains(QLatin1String(text));
}

// A line without end is kept up to this many bytes while its rest is awaited.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
} // namespace

QString TarMessage(const QString &line) {
    // Terminal replies and stray blanks may stand before the text.
    qsizetype at = 0;
    while (at < line.size() && (line[at].unicode() <= 32 || line[at] == u'\x7f'))
        ++at;
    if (!QStringView(line).mid(at).startsWith(QLatin1String("tar: ")))
        return QString();
    return line.mid(at).trimmed();
}

bool IsTarError(const QString &line) {
    const QString message = TarMessage(line);
    if (message.isEmpty())
        return false;
    // No tar stores a socket: tar names it and goes on with the rest, nothing of the image is
    // lost. Every other message of tar's (a name too long for the archive, a file that cannot
    // be read or written, a full medium) means a part is missing.
    return !message.endsWith(QLatin1String(": socket ignored"));
}

CommandChannel::CommandChannel(TelnetTransport &transport, const ConnectionSettings &settings,
                               EventPump &pump)
    : transport_(transport), settings_(settings), pump_(pump) {}

void CommandChannel::reset() {
    TelnetBuffer.clear();
    openLine_.clear();
    dfLineOpen_ = false;
    PromptSeen = false;
    // A capture mode that a lost connection left on would read the new shell's lines before the
    // mode the next operation switches on (a du or status capture swallowing the df lines).
    AnswerYes = 0;
    CaptureMountAnswer = 0;
    LsProbe = 0;
    CaptureDuLine = 0;
    DuLineThroughPrompt = false;
    SfdiskStep = 0;
    DfState = 0;
    BackupStep = 0;
    RestoreStep = 0;
    TarMode = 0;
    InstallPhase = 0;
}

void CommandChannel::TnCnx1DataAvailable(const QByteArray &packet) {
    // A NUL is dropped rather than ending the packet: telnet sends a bare CR as CR NUL, and the
    // text after it (a progress line, the prompt) must not be lost.
    QByteArray bytes = packet;
    bytes.replace('\0', QByteArray());
    if (ToolTextOn)
        ToolText += bytes;
    TelnetBuffer += bytes;
    // A packet of one byte or less only accumulates (a single echoed character waits for more).
    if (packet.size() <= 1)
        return;
    const QByteArray text = TelnetBuffer;
    TelnetBuffer.clear();
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype lf = text.indexOf('\n', pos);
        if (lf < 0) {
            // The text after the last LF (the prompt has none after it) is read at once.
            readPiece(text.mid(pos), false);
            break;
        }
        readPiece(text.mid(pos, lf - pos), true);
        pos = lf + 1;
        // One further LF right after a line's LF is skipped: a bare LF LF gives no blank line.
        if (pos < n && text[pos] == '\n')
            ++pos;
    }
}

void CommandChannel::readPiece(const QByteArray &piece, bool ended) {
    // The whole line so far: what earlier pieces of it brought, then this one. A line without
    // end is kept only up to a bound (the box's text is outside input).
    QByteArray whole = openLine_ + piece;
    if (whole.size() > kMaxLineBytes)
        whole.truncate(kMaxLineBytes);
    openLine_ = ended ? QByteArray() : whole;
    readLine(QString::fromUtf8(piece), QString::fromUtf8(whole), ended);
}

QString CommandChannel::field(const QString &line, qsizetype tagEnd) {
    // The three characters after a tag; fewer where the line ends.
    return line.mid(tagEnd, 3);
}

void CommandChannel::noop() {
    if (!ftpNoop_)
        return;
    try {
        ftpNoop_();
    } catch (...) {
        // The keep-alive is best effort.
    }
}

void CommandChannel::setBar(int value) {
    // The bar shows its maximum for a value above it (a partition larger than its scale).
    if (waitProgress_)
        waitProgress_->setBarValue(value);
}

void CommandChannel::readLogin(const QString &line) {
    switch (LoginStep) {
    case 1:
        if (has(line, "login")) {
            // A setting edited into something the box's login cannot take ends the dialogue
            // before either of them is sent.
            if (!LoginSettingsRefusal(settings_).isEmpty()) {
                LoginOk = false;
                LoginActive = false;
                break;
            }
            TelnetString(settings_.Login(), true);
            LoginStep = 2;
        }
        break;
    case 2:
        if (has(line, "Password")) {
            if (!LoginTextAllowed(settings_.Password())) {
                LoginOk = false;
                LoginActive = false;
                break;
            }
            TelnetString(settings_.Password(), true);
            LoginStep = 3;
        }
        break;
    case 3:
        TelnetString(QStringLiteral("PS1=\"BL>\""), true);
        LoginStep = 4;
        break;
    case 4:
        if (has(line, "incorrect")) {
            LoginOk = false;
            LoginActive = false;
        }
        // The echo of the PS1 assignment holds "BL>" too; only the prompt itself counts.
        if (line.contains(kPrompt) && !has(line, "PS1")) {
            LoginOk = true;
            LoginActive = false;
        }
        break;
    default:
        break;
    }
}

// Answers "y" to every (y,n) question until the prompt.
void CommandChannel::answerYes(const QString &Line, bool prompt) {
    if (has(Line, "(y,n)"))
        TelnetString(QStringLiteral("y"), true);
    if (prompt)
        AnswerYes = 0;
}

// Which of the known mount failures the answer names, until the prompt.
void CommandChannel::readMountAnswer(const QString &Line, bool prompt) {
    if (has(Line, "busy"))
        MountAnswer = 1;
    if (has(Line, "Invalid"))
        MountAnswer = 2;
    if (has(Line, "directory"))
        MountAnswer = 3;
    if (prompt)
        CaptureMountAnswer = 0;
}

// Whether the probed file is missing, until the prompt.
void CommandChannel::readLsProbe(const QString &Line, bool prompt) {
    if (has(Line, "No such file"))
        NoSuchFile = 1;
    if (prompt)
        LsProbe = 0;
}

// The size line of the measured folder (not the echo of the command), until the prompt. Read
// in the whole line: a piece of the echo without its "-s", or the first part of the answer,
// is not the answer (a capture from a line without end grows with the rest of that line).
void CommandChannel::readDuLine(const QString &whole, bool prompt) {
    if (whole.contains(DuLine) && !has(whole, "-s"))
        DuLine = whole;
    if (prompt && !DuLineThroughPrompt)
        CaptureDuLine = 0;
}

// Accepts the partitioner's four partition questions and its final question in turn, until the
// prompt.
void CommandChannel::answerSfdisk(const QString &Line, bool prompt) {
    static const char *const questions[] = {"part1 :", "part2 :", "part3 :", "part4 :", "[ynq]"};
    if (SfdiskStep <= 5 && has(Line, questions[SfdiskStep - 1])) {
        if (SfdiskStep <= 4)
            TelnetString(CR, false);
        else
            TelnetString(QStringLiteral("y"), true);
        ++SfdiskStep;
    }
    if (prompt)
        SfdiskStep = 0;
}

// The usage line of the asked-for file system, then the prompt. Read in the whole line, so a
// line that arrives in two packets is taken whole; a capture from a line without end yet takes
// the rest of that line as it comes.
void CommandChannel::readDfLine(const QString &whole, bool ended, bool prompt) {
    if (DfState == 1) {
        if (whole.contains(DfLine) && has(whole, "%")) {
            DfLine = whole;
            DfState = 2;
            dfLineOpen_ = !ended;
        }
        if (prompt)
            DfState = -1;
    } else if (DfState == 2) {
        if (dfLineOpen_) {
            DfLine = whole;
            dfLineOpen_ = !ended;
        }
        if (prompt)
            DfState = 0;
    }
}

// The percentages of the backup's steps, until each step's end or an error.
void CommandChannel::readBackupProgress(const QString &Line) {
    if (has(Line, "***")) {
        BackupStep = -1;
    } else {
        qsizetype at = Line.indexOf(QLatin1String("Prj "));
        if (at < 0)
            at = Line.indexOf(QLatin1String("Prc "));
        if (at >= 0) {
            const QString value = field(Line, at + 4);
            if (value == QLatin1String("END")) {
                ++BackupStep;
            } else {
                try {
                    setBar(Clean_StrToInt(value));
                    noop();
                } catch (const ConversionError &) {
                }
            }
        }
    }
}

// The percentages of the restore's four steps, until each step's end or an error.
void CommandChannel::readRestoreProgress(const QString &Line) {
    if (has(Line, "***")) {
        RestoreStep = -1;
    } else {
        static const char *const tags[] = {"PwjX ", "PwjW ", "PwcX ", "PwcW "};
        if (RestoreStep <= 4) {
            const qsizetype at = Line.indexOf(QLatin1String(tags[RestoreStep - 1]));
            if (at >= 0) {
                const QString value = field(Line, at + 5);
                if (value == QLatin1String("END")) {
                    ++RestoreStep;
                } else {
                    try {
                        setBar(Clean_StrToInt(value));
                        noop();
                    } catch (const ConversionError &) {
                    }
                }
            }
        }
    }
}

// The first tar error and the name of each file tar reports, until the prompt. tar's own lines
// are judged whole: once their line end has come (or the prompt, on a line without end).
void CommandChannel::readTarLine(const QString &Line, const QString &whole, bool ended,
                                 bool prompt) {
    if (TarMode == 1 && TarErrorLine.isEmpty() && (ended || prompt) && IsTarError(whole))
        TarErrorLine = TarMessage(whole);
    const qsizetype slash = Line.lastIndexOf(u'/');
    if (slash >= 0) {
        QString name = Line.mid(slash + 1);
        if (name.endsWith(u'\r'))
            name.chop(1);
        if (!name.isEmpty() && waitProgress_)
            waitProgress_->setStatusText(name);
        noop();
    }
    if (prompt)
        TarMode = 0;
}

// The installer's phases: copied, unpacked, done, or an error.
void CommandChannel::readInstallPhase(const QString &Line) {
    if (has(Line, "*** ERR")) {
        InstallResult = -1;
        InstallPhase = 0;
    }
    switch (InstallPhase) {
    case 1:
        if (has(Line, "--- CPY")) {
            SimulatedPercent += 15;
            InstallResult = 1;
            InstallPhase = 2;
            noop();
        }
        break;
    case 2:
        if (has(Line, "--- UNC")) {
            SimulatedPercent += 30;
            InstallResult = 2;
            InstallPhase = 3;
            noop();
        }
        break;
    case 3:
        if (has(Line, "--- DONE"))
            InstallPhase = 0;
        if (has(Line, "*** NOINI"))
            InstallResult = 127;
        break;
    default:
        break;
    }
}

// The percentage of the flash writer's erase or write.
void CommandChannel::readFlashProgress(const QString &Line) {
    qsizetype at = Line.indexOf(QLatin1String("Zw "));
    if (at < 0)
        at = Line.indexOf(QLatin1String("Wr "));
    if (at >= 0) {
        try {
            FlashPercent = Clean_StrToInt(field(Line, at + 3));
        } catch (const ConversionError &) {
        }
    }
}

void CommandChannel::ProcessData(const QString &Line) {
    // A line handed over by itself is a whole line.
    openLine_.clear();
    readLine(Line, Line, true);
}

void CommandChannel::readLine(const QString &Line, const QString &whole, bool ended) {
    if (lineObserver_)
        lineObserver_(Line);
    PromptSeen = Line.contains(kPrompt);
    const bool prompt = PromptSeen;
    // One mode reads a line: the first of them that is on, in this order.
    try {
        if (LoginActive) {
            readLogin(Line);
        } else if (AnswerYes > 0) {
            answerYes(Line, prompt);
        } else if (CaptureMountAnswer > 0) {
            readMountAnswer(Line, prompt);
        } else if (LsProbe > 0) {
            readLsProbe(Line, prompt);
        } else if (CaptureDuLine > 0) {
            readDuLine(whole, prompt);
        } else if (SfdiskStep > 0) {
            answerSfdisk(Line, prompt);
        } else if (DfState > 0) {
            readDfLine(whole, ended, prompt);
        } else if (BackupStep > 0) {
            readBackupProgress(Line);
        } else if (RestoreStep > 0) {
            readRestoreProgress(Line);
        } else if (TarMode > 0) {
            readTarLine(Line, whole, ended, prompt);
        } else if (InstallPhase != 0) {
            readInstallPhase(Line);
        } else if (FlashProgressOn) {
            readFlashProgress(Line);
        }
    } catch (...) {
        // Nothing may leave the line handler: the telnet client would drop the connection.
    }
}

void CommandChannel::TelnetString(const QString &Cmd, bool AddCR) {
    if (!transport_.isConnected())
        throw ConnectionLost();
    QByteArray bytes = Cmd.toUtf8();
    if (AddCR)
        bytes += '\r';
    transport_.send(bytes);
}

bool CommandChannel::WaitPrompt(int TimeoutMs) {
    PromptSeen = false;
    int elapsed = 0;
    bool seen = false;
    do {
        seen = PromptSeen;
        if (!seen && !transport_.isConnected())
            throw ConnectionLost();
        pump_.pause(10);
        pump_.runOnce();
        if (TimeoutMs > 0)
            elapsed += 10;
        if (elapsed > TimeoutMs)
            break;
    } while (!seen);
    return seen;
}

void CommandChannel::Poll() {
    if (!transport_.isConnected())
        throw ConnectionLost();
    pump_.runOnce();
}

void CommandChannel::WaitWhile(const std::function<bool()> &busy, int timeoutMs,
                               const QString &what) {
    QElapsedTimer clock;
    clock.start();
    while (busy()) {
        if (timeoutMs > 0 && clock.elapsed() > timeoutMs) {
            if (what.isEmpty())
                throw BoxTimeout(timeoutMs);
            throw BoxTimeout(what);
        }
        Poll();
    }
}

} // namespace bl
