#pragma once
// The two primitives that every wait of the link is built from: a pause that does not run the
// message loop, and one pass of the message loop. The link's waits count cycles of these (the
// login waits 200 × 10 ms, WaitPrompt 10 ms a cycle); tests install a pump that counts them.

namespace bl {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Sleeps for ms milliseconds on the calling thread; nothing else runs meanwhile.
    virtual void pause(int ms) = 0;
    // Lets the message loop run once: QCoreApplication::processEvents().
    virtual void runOnce() = 0;
};

// The program's pump: QThread::msleep and QCoreApplication::processEvents.
class QtEventPump : public EventPump {
public:
    void pause(int ms) override;
    void runOnce() override;
};

// One shared instance of QtEventPump.
EventPump &defaultPump();

} // namespace bl
