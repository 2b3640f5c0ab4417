/*
 * Runs the message loop and feeds what the tap collected to the follower until one of four
 * outcomes is reached. start comes before wait, since it empties both and turns the tap on; stop
 * ends the run.
 */
#include "flash/ToolWait.h"
#include "flash/ToolFollower.h"
#include "link/CommandChannel.h"
#include "link/EventPump.h"
#include "link/TelnetClient.h"

#include <QElapsedTimer>

namespace bl {

void ToolWaitLoop::start() {
    follower.reset();
    channel.ToolText.clear();
    channel.ToolTextOn = true;
}

void ToolWaitLoop::stop() {
    read();
    channel.ToolTextOn = false;
}

void ToolWaitLoop::read() {
    if (channel.ToolText.isEmpty())
        return;
    const QByteArray text = channel.ToolText;
    channel.ToolText.clear();
    follower.feed(text);
}

ToolWaitEnd ToolWaitLoop::wait(const std::function<bool()> &done, ToolWaitBounds bounds,
                               int pauseMs, const std::function<void()> &eachCycle) {
    QElapsedTimer whole, quiet;
    whole.start();
    quiet.start();
    qint64 seen = follower.received();
    for (;;) {
        pump.runOnce();
        read();
        // Growth of the byte count, not a finished line, restarts the quiet clock.
        if (follower.received() != seen) {
            seen = follower.received();
            quiet.restart();
        }
        if (eachCycle)
            eachCycle();
        // Tested before the connection, so a test met by the last text counts even if the
        // connection has closed since.
        if (done())
            return ToolWaitEnd::Done;
        if (!transport.isConnected())
            return ToolWaitEnd::ConnectionLost;
        if (bounds.stallMs > 0 && quiet.elapsed() > bounds.stallMs)
            return ToolWaitEnd::Stalled;
        if (bounds.limitMs > 0 && whole.elapsed() > bounds.limitMs)
            return ToolWaitEnd::TimedOut;
        if (pauseMs > 0)
            pump.pause(pauseMs);
    }
}

} // namespace bl
