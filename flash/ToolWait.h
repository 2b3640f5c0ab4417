#pragma once
// The bounded wait of the Flash section on a tool running on the box: cycles of one pass of the
// message loop (which delivers the box's text), the new text to a ToolFollower, and the caller's
// test, until the test holds, the telnet connection is gone, nothing has arrived for too long, or
// the whole wait has taken too long.
#include <functional>

namespace bl {

class CommandChannel;
class EventPump;
class TelnetTransport;
class ToolFollower;

enum class ToolWaitEnd {
    Done,           // the caller's test held
    ConnectionLost, // the telnet connection is closed (the test did not hold)
    Stalled,        // nothing arrived from the box for stallMs
    TimedOut,       // the wait took longer than limitMs
};

struct ToolWaitBounds {
    int stallMs = 0; // 0: no such bound
    int limitMs = 0; // 0: no such bound
};

struct ToolWaitLoop {
    CommandChannel &channel;
    const TelnetTransport &transport;
    EventPump &pump;
    ToolFollower &follower;

    // Switches the command channel's tool tap on and forgets what the follower and the tap hold.
    void start();
    // Switches the tap off (what it holds is handed to the follower first).
    void stop();
    // One wait; pauseMs is the pause per cycle (0: back to back); eachCycle runs after the text
    // of each cycle has been read (progress display).
    ToolWaitEnd wait(const std::function<bool()> &done, ToolWaitBounds bounds, int pauseMs,
                     const std::function<void()> &eachCycle = {});
    // Hands the tap's new text to the follower.
    void read();
};

} // namespace bl
