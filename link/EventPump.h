#pragma once
// The two primitives that every wait of the link is built from: a pause that does not run the
// message loop, and one pass of the message loop. The link's waits count cycles of these (the
// login waits 200 × 10 ms, WaitPrompt 10 ms a cycle); tests install a pump that counts them.
// The cycles below are the program's polling loops built from the two: each loop keeps its own
// order (pause first or pass first), pause and count.
#include <functional>

namespace bl {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Sleeps for ms milliseconds on the calling thread; nothing else runs meanwhile.
    virtual void pause(int ms) = 0;
    // Lets the message loop run once: QCoreApplication::processEvents().
    virtual void runOnce() = 0;

    // Up to count cycles of a pause of ms, then one pass of the message loop; with done, the
    // cycles end after the first one at whose end done() holds. Returns whether done ended them.
    bool pauseThenRun(int count, int ms, const std::function<bool()> &done = {});
    // count cycles of one pass of the message loop, then a pause of ms.
    void runThenPause(int count, int ms);
    // While busy() holds (asked before each cycle; a time bound belongs in it): one pass of the
    // message loop, then a pause of ms.
    void runThenPauseWhile(const std::function<bool()> &busy, int ms);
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
