#include "link/EventPump.h"
#include "link/LinkErrors.h"

#include <QCoreApplication>
#include <QThread>

namespace bl {

ConnectionLost::ConnectionLost()
    : PlatformError(QStringLiteral("The telnet connection to the box was lost.")) {}

BoxTimeout::BoxTimeout(const QString &what)
    : PlatformError(QStringLiteral("The box did not answer in time (") + what +
                    QStringLiteral(").")) {}

BoxTimeout::BoxTimeout(int timeoutMs)
    : PlatformError(QStringLiteral("The box did not answer within %1 seconds.")
                        .arg((timeoutMs + 999) / 1000)) {}

bool EventPump::pauseThenRun(int count, int ms, const std::function<bool()> &done) {
    for (int cycle = 0; cycle < count; ++cycle) {
        pause(ms);
        runOnce();
        // An empty done is skipped, so a call without one runs its full count and returns false.
        if (done && done())
            return true;
    }
    return false;
}

void EventPump::runThenPause(int count, int ms) {
    for (int cycle = 0; cycle < count; ++cycle) {
        runOnce();
        pause(ms);
    }
}

void EventPump::runThenPauseWhile(const std::function<bool()> &busy, int ms) {
    while (busy()) {
        runOnce();
        pause(ms);
    }
}

void QtEventPump::pause(int ms) {
    // A negative ms cast to unsigned long would become an enormous sleep.
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void QtEventPump::runOnce() {
    QCoreApplication::processEvents();
}

EventPump &defaultPump() {
    static QtEventPump pump;
    return pump;
}

} // namespace bl
