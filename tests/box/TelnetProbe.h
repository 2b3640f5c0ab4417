#pragma once
// A deliberately small telnet client for the simulated box's own tests: it refuses every telnet
// option, strips the protocol bytes and collects what the box prints. The program's real telnet
// client lives in link/; this one only shows that the box answers as the program expects.

#include <chrono>
#include <string>

namespace bl::test {

class TelnetProbe {
public:
    // Connects to ip:23; throws std::runtime_error when the connection is refused.
    explicit TelnetProbe(const std::string &ip);
    ~TelnetProbe();
    TelnetProbe(const TelnetProbe &) = delete;
    TelnetProbe &operator=(const TelnetProbe &) = delete;

    // Sends text as it stands (the program ends each line with a bare CR).
    void send(const std::string &text);
    // Reads until the text received since the last call holds `what`, or the time is up or the
    // box closed the connection. Returns everything received since the last call.
    std::string readUntil(const std::string &what,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool closedByBox() const { return closed_; }

    // The login dialogue of the program's session: user on a line holding "login", password on
    // one holding "Password", then PS1="BL>" on the next line, then a line holding "BL>" but not
    // "PS1". Returns true when that prompt came; false on "incorrect" or at the time limit.
    bool login(const std::string &user, const std::string &password,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends a command line with CR and returns its output (the echo line and the prompt removed).
    std::string run(const std::string &command,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void receive(std::chrono::milliseconds wait);
    int fd_ = -1;
    bool closed_ = false;
    std::string pending_; // received text not yet returned by readUntil
};

} // namespace bl::test
