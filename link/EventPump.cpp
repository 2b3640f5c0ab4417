#include "link/EventPump.h"
#include "link/LinkErrors.h"

#include <QCoreApplication>
#include <QThread>

namespace bl {

ConnectionLost::ConnectionLost()
    : PlatformError(QStringLiteral("The telnet connection to the box was lost.")) {}

void QtEventPump::pause(int ms) {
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
