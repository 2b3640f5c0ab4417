#pragma once
// Reads what a flash tool (zw, pw, pr) prints on the box, from the command channel's tool tap
// (CommandChannel::ToolText), and keeps per tag what the operation needs to decide its next step:
//
//   "--- Zw  45 %"        progress line: the last percentage of tag Zw is 45
//   "--- PwjX END"        end line: tag PwjX has ended
//   "*** MTD ERASE FAILURE!"  error line: kept (all of them, in order)
//   "--- REBOOT ---"      the tool is starting the reboot tool
//   "BL>"                 the shell prompt is back: the tool has ended
//
// Text is cut into lines at LF only, so a line split across packets is read whole; the text after
// the last LF (the prompt has no LF after it) is looked at for the prompt as it stands.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace bl {

class ToolFollower {
public:
    // Takes the text received since the last call.
    void feed(const QByteArray &text);
    // Forgets everything (a new tool run).
    void reset();

    // The last percentage of a tag's progress lines; -1 when none came.
    int percent(const QString &tag) const;
    // A progress or end line of the tag came.
    bool seen(const QString &tag) const { return tags_.contains(tag); }
    // The tag's end line ("--- TAG END") came.
    bool ended(const QString &tag) const;

    bool hasError() const { return !errors_.isEmpty(); }
    // The first error line, as the box printed it (blanks around it removed).
    QString firstError() const { return errors_.isEmpty() ? QString() : errors_.first(); }
    const QStringList &errors() const { return errors_; }
    bool rebootSeen() const { return reboot_; }
    bool promptSeen() const { return prompt_; }
    // The last line that was not empty (for messages when a tool ends unexpectedly).
    QString lastLine() const { return lastLine_; }
    // The reboot tool reported that it could not restart the box ("failed open ..",
    // "FP_IOCTL_REBOOT sucks.").
    bool rebootFailed() const { return rebootFailed_; }
    // Bytes taken so far.
    qint64 received() const { return received_; }

private:
    struct Tag {
        int percent = -1;
        bool ended = false;
    };
    void readLine(const QString &line);

    QByteArray pending_;
    QHash<QString, Tag> tags_;
    QStringList errors_;
    QString lastLine_;
    bool reboot_ = false;
    bool prompt_ = false;
    bool rebootFailed_ = false;
    qint64 received_ = 0;
};

} // namespace bl
