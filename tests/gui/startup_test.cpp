#include "gui_fixture.h"

#include "app/program.h"
#include "app/startup.h"

#include <chrono>

#include <atomic>
#include <thread>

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
    schedule_start_up_task(window->root, window->thread_console());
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

// The start-up thread reports through a console that outlives the window: while the window is
// destroyed on the GUI thread the task's calls keep coming, and those handed over but not yet
// carried out are dropped with the window, never run on it (the sanitizer builds check this).
TEST_F(Startup, TaskReportingWhileTheWindowGoesTouchesNothingOfIt) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        build();
        std::shared_ptr<Console> console = window->thread_console();
        std::atomic<int> sent{0};
        std::atomic<bool> done{false};
        std::thread task([&] {
            while (!done.load()) {
                console->log("line " + std::to_string(sent.load()));
                console->update_status(MirrorStatus::initializing);
                sent.fetch_add(1);
            }
        });
        // Destroy the window while lines are in flight (some handed over, none carried out yet).
        while (sent.load() < 50) std::this_thread::yield();
        window.reset();
        root.reset();
        const int before = sent.load();
        while (sent.load() < before + 50) std::this_thread::yield();  // calls after the window went
        done.store(true);
        task.join();
        QApplication::processEvents();  // queued calls of the gone window must not run
    }
}

// The task itself, run to its end after its window is gone: the prompt still reaches standard
// output, and nothing else happens.
TEST_F(Startup, TaskAfterTheWindowIsGoneStillPromptsOnStandardOutput) {
    build();
    std::shared_ptr<Console> console = window->thread_console();
    window.reset();
    root.reset();
    ::testing::internal::CaptureStdout();
    std::thread task([console] { killOldExe(*console); });
    task.join();
    QApplication::processEvents();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "No processes found matching 'brevanta'.\nSelect Output Audio Channel Below.\n");
}

}  // namespace
}  // namespace brevanta::testing
