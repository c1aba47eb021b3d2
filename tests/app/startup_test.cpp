#include "ui/gui_fixture.h"

#include "app/program.h"
#include "app/startup.h"
#include "support/recording_console.h"

#include <QLabel>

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

// The start-up thread reports through a console that outlives the window. The window goes while
// the task's calls keep coming, as in the program, where the root widget outlives the window:
// the first calls reach it while it is there, none made after it went does, and those still
// queued are dropped with it. A call that reached the gone window would write into its console
// or status (or crash, and the sanitizer builds report the use after free).
TEST_F(Startup, TaskReportingWhileTheWindowGoesReachesNothingOfIt) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        build();
        QPlainTextEdit* const text = window->console;  // owned by the root widget, which stays
        QLabel* const status = window->status_label;
        window->console->clear();
        std::shared_ptr<Console> console = window->thread_console();
        std::atomic<int> sent{0};
        std::atomic<bool> go_on{false}, window_gone{false};
        std::thread task([&] {
            // A few calls that arrive while the window is there. The rest are made while the
            // event loop does not run: a thread that hands calls over faster than the window
            // carries them out would keep it in the loop for ever.
            for (; sent.load() < 10; sent.fetch_add(1)) console->log("before " + std::to_string(sent.load()));
            console->update_status(MirrorStatus::mirroring);
            while (!go_on.load()) std::this_thread::yield();
            while (!window_gone.load()) {
                console->log("before " + std::to_string(sent.fetch_add(1)));
                console->update_status(MirrorStatus::mirroring);
            }
            for (int i = 0; i < 50; ++i) {
                console->log("after " + std::to_string(i));
                console->update_status(MirrorStatus::error);
            }
        });
        const bool arrived = wait_until([&] { return console_messages().size() == 10; }, 5000);
        const std::string status_before = status->text().toStdString();
        go_on.store(true);
        // Destroy the window while calls are in flight (handed over, not carried out).
        while (sent.load() < 60) std::this_thread::yield();
        window.reset();
        const std::string text_at_teardown = text->toPlainText().toStdString();
        window_gone.store(true);
        task.join();
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(arrived) << "the first calls did not reach the window while it was there";
        EXPECT_EQ(text->toPlainText().toStdString(), text_at_teardown) << "a handed-over call reached the gone window";
        EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("after"))) << text->toPlainText().toStdString();
        EXPECT_EQ(status->text().toStdString(), status_before) << "a status call reached the gone window";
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
