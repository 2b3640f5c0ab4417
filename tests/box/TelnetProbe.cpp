/*
 * Talks telnet over one blocking TCP socket and turns the byte stream into plain text for tests.
 * Reading goes through readUntil, which calls receive until the wanted text is in pending_, the
 * deadline passes or the connection ends. receive strips the protocol bytes, answers option
 * requests through send and sets closed_ at the end of the stream. login must succeed before run
 * is used, because run recognises the end of a command by the "BL>" prompt that login sets.
 */
#include "tests/box/TelnetProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bl::test {

namespace {
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
}

TelnetProbe::TelnetProbe(const std::string &ip) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(23);
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
        connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        // The destructor does not run for a constructor that throws, so the socket must be closed
        // here.
        close(fd_);
        fd_ = -1;
        throw std::runtime_error("telnet connect to " + ip + " failed");
    }
}

TelnetProbe::~TelnetProbe() {
    if (fd_ >= 0)
        close(fd_);
}

void TelnetProbe::send(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE could end the test process. A short write is continued from `done`.
        ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("telnet send failed");
        done += static_cast<size_t>(n);
    }
}

void TelnetProbe::receive(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (closed_ || poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return;
    unsigned char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // End of stream and a receive error both count as closed. Text already in pending_ stays there
    // for readUntil to return.
    if (n <= 0) {
        closed_ = true;
        return;
    }
    // Strip the protocol: refuse every option, drop subnegotiations.
    std::string reply;
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != IAC) {
            pending_ += static_cast<char>(buf[i]);
            continue;
        }
        if (i + 1 >= n)
            break;
        unsigned char cmd = buf[++i];
        if ((cmd == DO || cmd == DONT || cmd == WILL || cmd == WONT) && i + 1 < n) {
            unsigned char opt = buf[++i];
            // Only DO and WILL are answered, with WONT and DONT; a DONT or WONT already matches
            // the refused state.
            if (cmd == DO)
                reply += {char(IAC), char(WONT), char(opt)};
            else if (cmd == WILL)
                reply += {char(IAC), char(DONT), char(opt)};
        } else if (cmd == SB) {
            // Stops on the IAC of the closing IAC SE; the step after the loop lands on SE and the
            // for loop moves past it.
            while (i + 1 < n && !(buf[i] == IAC && buf[i + 1] == SE))
                ++i;
            ++i;
        } else if (cmd == IAC) {
            // A doubled IAC stands for one data byte of value 255.
            pending_ += static_cast<char>(IAC);
        }
    }
    if (!reply.empty())
        send(reply);
}

std::string TelnetProbe::readUntil(const std::string &what, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.find(what) == std::string::npos && !closed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A remainder under 1 ms rounds down to 0 and ends the wait. The check also keeps negative
        // values from poll, which would wait without limit.
        if (left.count() <= 0)
            break;
        receive(left);
    }
    std::string out;
    // Hands over everything, including text after `what`, so a caller that needs the rest must
    // keep it.
    out.swap(pending_);
    return out;
}

bool TelnetProbe::login(const std::string &user, const std::string &password,
                        std::chrono::milliseconds timeout) {
    // One deadline covers the whole dialogue; each step gets only the time left.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    if (readUntil("login", left()).find("login") == std::string::npos)
        return false;
    send(user + "\r");
    if (readUntil("Password", left()).find("Password") == std::string::npos)
        return false;
    send(password + "\r");
    // The next line after the password: set the prompt.
    std::string seen = readUntil("\n", left());
    if (seen.find("incorrect") != std::string::npos)
        return false;
    send("PS1=\"BL>\"\r");
    // Starts from `seen`, since readUntil has already taken that text out of pending_.
    std::string text = seen;
    while (left().count() > 0 && !closed_) {
        text += readUntil("BL>", left());
        size_t from = 0;
        for (;;) {
            size_t nl = text.find('\n', from);
            std::string line = text.substr(from, nl == std::string::npos ? nl : nl - from);
            if (line.find("incorrect") != std::string::npos)
                return false;
            // The echo of the PS1 command holds "BL>" too, so a line with "PS1" is not taken for
            // the prompt.
            if (line.find("BL>") != std::string::npos && line.find("PS1") == std::string::npos)
                return true;
            if (nl == std::string::npos)
                break;
            from = nl + 1;
        }
        // Keeps the unfinished last line. If a read ends at `PS1="BL>`, the rest of the echo joins
        // it next time and the line is still recognised as the echo.
        size_t lastNl = text.rfind('\n');
        if (lastNl != std::string::npos)
            text.erase(0, lastNl + 1);
    }
    return false;
}

std::string TelnetProbe::run(const std::string &command, std::chrono::milliseconds timeout) {
    send(command + "\r");
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The echo of the command, then its output, then the prompt (which has no line end).
    while (!closed_ && std::chrono::steady_clock::now() < deadline) {
        text += readUntil("BL>", std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()));
        // Only a "BL>" after the last line end finishes the wait; one inside the echo or followed
        // by a line end does not.
        size_t lastNl = text.rfind('\n');
        if (lastNl != std::string::npos && text.find("BL>", lastNl) != std::string::npos)
            break;
    }
    // The echo: the command's characters, with the line breaks the shell puts in where a long
    // line wraps; the output starts after the line end that follows it.
    size_t i = 0, j = 0;
    while (i < text.size() && j < command.size()) {
        if (text[i] == command[j]) {
            ++i;
            ++j;
        } else if (text[i] == '\r' || text[i] == '\n') {
            ++i;
        } else {
            break;
        }
    }
    // Without a full match of the echo, the cut falls back to the first line end in the text.
    if (j < command.size())
        i = 0;
    // For "echo hi" and the text "echo hi\r\nhi\r\nBL>", i is 7, the line end is at 8, and "hi\n"
    // remains once the prompt and the CRs are gone. With no line end the result is empty.
    size_t echoEnd = text.find('\n', i);
    std::string out = echoEnd == std::string::npos ? "" : text.substr(echoEnd + 1);
    size_t prompt = out.rfind("BL>");
    if (prompt != std::string::npos)
        out.erase(prompt);
    std::string clean;
    for (char c : out)
        if (c != '\r')
            clean += c;
    return clean;
}

} // namespace bl::test
