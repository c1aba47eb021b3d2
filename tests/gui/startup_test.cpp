#include "gui_fixture.h"

#include "app/startup.h"

#include <chrono>

namespace brevanta::testing {
namespace {

using Startup = GuiTest;

// With no older copy running, the program's own schedule (the call main makes before its event
// loop) prompts once, about a second after the loop starts: not before kStartUpTaskDelay, and
// within a second after it.
TEST_F(Startup, PromptAppearsOnceAboutASecondAfterStart) {
    using namespace std::chrono_literals;
    static_assert(kStartUpTaskDelay == 1000ms, "the prompt comes about a second after start");
    build();
    window->console->clear();
    ::testing::internal::CaptureStdout();
    QElapsedTimer clock;
    clock.start();
    schedule_start_up_task(window->root);
    const bool prompted = wait_until([&] { return !console_messages().empty(); }, 5000);
    const qint64 elapsed = clock.elapsed();
    // A second prompt (the task armed twice, or run again) would come within moments of the
    // first; nothing signals that none is coming, so the loop runs on for half a second.
    wait_until([] { return false; }, 500);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(prompted) << "no prompt within 5 s";
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(console_messages(), std::vector<std::string>{"Select Output Audio Channel Below."});
    EXPECT_EQ(out, "No processes found matching 'brevanta'.\nSelect Output Audio Channel Below.\n");
}

}  // namespace
}  // namespace brevanta::testing
