#include "gui_fixture.h"

#include "app/startup.h"

#include <QTimer>

namespace brevanta::testing {
namespace {

using Startup = GuiTest;

// With no older copy running, the start-up task prompts once, about a second after the loop starts.
TEST_F(Startup, PromptAppearsOnceAboutASecondAfterStart) {
    build();
    window->console->clear();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(1000, window->root, &run_monitoring);
    ::testing::internal::CaptureStdout();
    const bool prompted = wait_until([&] { return !console_messages().empty(); }, 5000);
    const qint64 elapsed = clock.elapsed();
    // Give a second prompt the chance to show up before counting.
    wait_until([] { return false; }, 300);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(prompted);
    EXPECT_GE(elapsed, 1000);
    EXPECT_EQ(console_messages(), std::vector<std::string>{"Select Output Audio Channel Below."});
    EXPECT_EQ(out, "No processes found matching 'brevanta'.\nSelect Output Audio Channel Below.\n");
}

}  // namespace
}  // namespace brevanta::testing
