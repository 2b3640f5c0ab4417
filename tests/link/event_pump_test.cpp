/*
 * Checks the pump's ready-made loops, which repeat a pause and a pass of the message loop in a
 * given order, for a count or while a condition holds. A subclass records both steps as text, so
 * order, number and length of the pauses show in one string and no real time passes.
 */
#include "link/EventPump.h"

#include <gtest/gtest.h>
#include <string>

namespace bl {
namespace {

// Writes "p<ms>" for a pause and "r" for a pass of the message loop.
class TracePump : public EventPump {
public:
    std::string trace;
    int runs = 0;
    void pause(int ms) override { trace += "p" + std::to_string(ms) + " "; }
    void runOnce() override {
        trace += "r ";
        ++runs;
    }
};

TEST(EventPumpCycles, EachFormKeepsItsOrderAndCount) {
    struct Case {
        const char *name;
        void (*cycles)(TracePump &);
        std::string trace;
    };
    const Case cases[] = {
        {"pause first", [](TracePump &p) { p.pauseThenRun(3, 10); }, "p10 r p10 r p10 r "},
        {"pass first", [](TracePump &p) { p.runThenPause(2, 100); }, "r p100 r p100 "},
        {"one cycle", [](TracePump &p) { p.runThenPause(1, 7); }, "r p7 "},
        {"no cycle", [](TracePump &p) { p.pauseThenRun(0, 10); }, ""},
        {"while busy", [](TracePump &p) { p.runThenPauseWhile([&p] { return p.runs < 2; }, 5); },
         "r p5 r p5 "},
        {"never busy", [](TracePump &p) { p.runThenPauseWhile([] { return false; }, 5); }, ""},
    };
    for (const Case &c : cases) {
        TracePump pump;
        c.cycles(pump);
        EXPECT_EQ(pump.trace, c.trace) << c.name;
    }
}

// The condition is tested after a full cycle: it holds after pass 2, so two of the 200 cycles run
// and the result is true. If it does not hold by the last cycle, the result is false.
TEST(EventPumpCycles, DoneEndsThePauseFirstCyclesAfterTheCycleItHoldsIn) {
    TracePump pump;
    EXPECT_TRUE(pump.pauseThenRun(200, 10, [&] { return pump.runs == 2; }));
    EXPECT_EQ(pump.trace, "p10 r p10 r ");

    TracePump never;
    EXPECT_FALSE(never.pauseThenRun(3, 1, [] { return false; }));
    EXPECT_EQ(never.trace, "p1 r p1 r p1 r ");
}

} // namespace
} // namespace bl
