#pragma once
// Errors of the link to the box. All are PlatformErrors: an operation that meets one ends, its
// closing steps run, and the application's default handler shows the text.
#include "core/Errors.h"
#include "core/TextHelpers.h"

#include <exception>

namespace bl {

// The FTP server answered with a reply that the command does not accept. text() is the server's
// reply text (without the code; the lines of a multi-line reply joined by line breaks).
class FtpError : public PlatformError {
public:
    FtpError(int code, const QString &replyText) : PlatformError(replyText), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The box sent more than a transfer takes (a listing, a file beyond its bound or beyond the size
// the box announced for it). The transfer was stopped at the bound; nothing of it is kept.
class OversizeError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The telnet connection to the box is closed (the box went away, or it was never open) while an
// operation still waits for its lines or sends a command.
class ConnectionLost : public PlatformError {
public:
    ConnectionLost();
};

// A wait for the box ran out of time: "The box did not answer in time (" + what + ").", what
// naming what was waited for (a command, "df"); or, given the bound, "The box did not answer
// within N seconds.".
class BoxTimeout : public PlatformError {
public:
    explicit BoxTimeout(const QString &what);
    explicit BoxTimeout(int timeoutMs);
};

// A failure told in the form of the tools' error lines: the stage ("error while flashing" ...),
// what happened (the server's or the connection's reason), and what the box now holds, one line
// each. An operation's own catch passes it on unchanged.
class StageError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The reason line for a failure of the link: the FTP server's reply with its code, or the text of
// the connection's failure.
inline QString FailureReason(const PlatformError &e) {
    if (const auto *ftp = dynamic_cast<const FtpError *>(&e))
        return QStringLiteral("The box's FTP server answered: %1 %2")
            .arg(ftp->code())
            .arg(ftp->text());
    return e.text();
}

// For a catch block: raises the exception being handled again as a StageError of the stage, with
// its reason and what the box now holds. A StageError, and what is no PlatformError, pass as they
// are.
[[noreturn]] inline void RethrowAsStageError(const QString &stage, const QString &holds) {
    try {
        throw;
    } catch (const StageError &) {
        throw;
    } catch (const PlatformError &e) {
        throw StageError(stage + CR + FailureReason(e) + CR + holds);
    }
}

} // namespace bl
