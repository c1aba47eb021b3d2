// The engine's deadline (EngineProcess::arm_deadline): the timer the window holds and a running
// mirror's engine pushes, against engines of tests/window_audio/fake_engine.cpp that push it all
// the time, never, or once. The window waits on readable_fd() for it; nothing of the window's
// wakes while the engine keeps up, and a deadline that came is taken once.
#include "window_audio/engine_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <poll.h>

namespace brevanta {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<EngineProcess> start_fake(const char* mode) {
    ::setenv("BV_FAKE_ENGINE", mode, 1);
    std::unique_ptr<EngineProcess> engine = EngineProcess::start(BV_FAKE_ENGINE);
    ::unsetenv("BV_FAKE_ENGINE");
    // Its greeting is read, so that what wakes the window from here on is the deadline alone.
    std::string greeting;
    EXPECT_EQ(engine->read(greeting, 2000ms), EngineProcess::Read::data);
    return engine;
}

// Whether the window's descriptor becomes readable within `wait`.
bool wakes_within(const EngineProcess& engine, std::chrono::milliseconds wait) {
    pollfd ready{engine.readable_fd(), POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(wait.count())) == 1;
}

TEST(EngineDeadline, PassesOnlyWhenTheEngineStopsPushingItAndIsTakenOnce) {
    const struct {
        const char* mode;
        bool watched;  // armed by the window, else disarmed before the engine's push (its cue)
        bool passes;
    } cases[] = {
        // Pushes it a second ahead every 100 ms: it never comes, though armed for 300 ms.
        {"wrong-answer", true, false},
        // Never pushes it: it comes 300 ms after it was armed.
        {"mute", true, true},
        // Pushes it once while the window watches none (a tick that came after the stop): it comes,
        // wakes the window once, and means nothing.
        {"push-once", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::unique_ptr<EngineProcess> engine = start_fake(c.mode);
        if (c.watched) engine->arm_deadline(300ms);
        else engine->disarm_deadline();
        if (!c.watched) {
            ASSERT_TRUE(engine->write("x", 1000ms));  // the push-once engine's cue
        }
        const bool woke = wakes_within(*engine, 1500ms);
        EXPECT_EQ(woke, c.passes || !c.watched);
        EXPECT_EQ(engine->deadline_passed(), c.passes);
        // Taken: it does not wake the window again, and is not said twice.
        EXPECT_FALSE(wakes_within(*engine, 0ms));
        EXPECT_FALSE(engine->deadline_passed());
    }
}

// Armed again, a deadline counts from then: one that came before is forgotten.
TEST(EngineDeadline, ArmingAgainForgetsOneThatCame) {
    std::unique_ptr<EngineProcess> engine = start_fake("mute");
    engine->arm_deadline(50ms);
    ASSERT_TRUE(wakes_within(*engine, 1000ms));
    engine->arm_deadline(10s);
    EXPECT_FALSE(engine->deadline_passed());
    EXPECT_FALSE(wakes_within(*engine, 0ms));
}

}  // namespace
}  // namespace brevanta
