#include "gui_fixture.h"

#include "app/startup.h"

#include <QTimer>

#include <atomic>
#include <thread>

namespace brevanta::testing {
namespace {

using Startup = GuiTest;

// With no older copy running, the start-up task prompts once, about a second after the loop starts.
TEST_F(Startup, PromptAppearsOnceAboutASecondAfterStart) {
    build();
    window->console->clear();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(1000, window->root, [this] { run_monitoring(window->thread_console()); });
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
