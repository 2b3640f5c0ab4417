/*
 * Turns a tool's raw output into state that a caller can ask for. feed joins packets in pending_
 * and hands each finished line to readLine, which sets flags, collects errors or updates a tag's
 * entry in tags_. Flags stay set until reset, so a new tool run needs one first.
 */
#include "flash/ToolFollower.h"
#include "core/Errors.h"
#include "core/TextHelpers.h"

namespace bl {

namespace {
const QString kPrompt = QStringLiteral("BL>");
const QString kLead = QStringLiteral("--- ");
} // namespace

void ToolFollower::reset() {
    *this = ToolFollower();
}

void ToolFollower::feed(const QByteArray &text) {
    if (text.isEmpty())
        return;
    received_ += text.size();
    pending_ += text;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = pending_.indexOf('\n', start);
        if (lf < 0)
            break;
        readLine(QString::fromUtf8(pending_.mid(start, lf - start)));
        start = lf + 1;
    }
    // Only the unfinished tail stays: "--- Zw 4" waits here until a later packet brings "5 %" and
    // the LF.
    pending_.remove(0, start);
    // The prompt stands at the end of the text, without a line end after it.
    if (QString::fromUtf8(pending_).contains(kPrompt))
        prompt_ = true;
}

void ToolFollower::readLine(const QString &raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty())
        return;
    lastLine_ = line;
    if (line.contains(kPrompt))
        prompt_ = true;
    if (line.contains(QLatin1String("failed open ..")) ||
        line.contains(QLatin1String("FP_IOCTL_REBOOT sucks.")))
        rebootFailed_ = true;
    // An error line ends here, so it never changes a tag even when it also holds "--- ".
    if (line.contains(QLatin1String("***"))) {
        errors_ << line;
        return;
    }
    if (line.contains(QLatin1String("--- REBOOT ---"))) {
        reboot_ = true;
        return;
    }
    const qsizetype at = line.indexOf(kLead);
    if (at < 0)
        return;
    // "--- " + tag + " " + value, the value a right-aligned percentage and " %", or "END".
    const QString rest = line.mid(at + kLead.size());
    // For "--- Zw  45 %" rest is "Zw  45 %": blank is 2, tag "Zw", and trimming leaves "45 %".
    const qsizetype blank = rest.indexOf(u' ');
    if (blank <= 0)
        return;
    const QString tag = rest.left(blank);
    const QString value = rest.mid(blank + 1).trimmed();
    if (value == QLatin1String("END")) {
        tags_[tag].ended = true;
        return;
    }
    if (!value.endsWith(u'%'))
        return;
    // A value that does not convert leaves the tag's last percentage as it was.
    try {
        tags_[tag].percent = Clean_StrToInt(value);
    } catch (const ConversionError &) {
    }
}

int ToolFollower::percent(const QString &tag) const {
    const auto it = tags_.constFind(tag);
    return it == tags_.constEnd() ? -1 : it->percent;
}

bool ToolFollower::ended(const QString &tag) const {
    const auto it = tags_.constFind(tag);
    return it != tags_.constEnd() && it->ended;
}

} // namespace bl
