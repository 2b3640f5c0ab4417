#pragma once
// Errors of the link to the box. Both are PlatformErrors: an operation that meets one ends, its
// closing steps run, and the application's default handler shows the text.
#include "core/Errors.h"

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

// The telnet connection to the box is closed (the box went away, or it was never open) while an
// operation still waits for its lines or sends a command.
class ConnectionLost : public PlatformError {
public:
    ConnectionLost();
};

} // namespace bl
