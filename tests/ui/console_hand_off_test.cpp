// The console's hand-off from the start-up task's thread to the window's.
#include "ui/gui_fixture.h"

#include "support/recording_console.h"
#include "ui/console_hand_off.h"

#include <QObject>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace brevanta::testing {
namespace {

using ConsoleHandOffTest = GuiTest;

// The hand-off itself, with a target that outlives everything so that a call reaching it after
// the window's teardown shows: the window's order (disconnect, then its context goes) drops
// every call still queued and every later one, and what did arrive arrived in call order.
TEST_F(ConsoleHandOffTest, DropsEveryCallAfterItsWindowWent) {
    RecordingConsole target;
    auto* context = new QObject;
    ConsoleHandOff hand_off(target, context);
    std::atomic<int> sent{0};
    std::atomic<bool> go_on{false}, gone{false};
    std::thread task([&] {
        for (; sent.load() < 10; sent.fetch_add(1)) hand_off.log("before " + std::to_string(sent.load()));
        while (!go_on.load()) std::this_thread::yield();
        while (!gone.load()) hand_off.log("before " + std::to_string(sent.fetch_add(1)));
        for (int i = 0; i < 100; ++i) hand_off.log("after " + std::to_string(i));
    });
    ASSERT_TRUE(wait_until([&] { return target.lines().size() == 10; }, 5000));
    go_on.store(true);
    while (sent.load() < 110) std::this_thread::yield();  // calls in flight
    hand_off.disconnect();
    delete context;
    gone.store(true);
    task.join();
    QApplication::processEvents();
    QApplication::processEvents();
    const std::vector<RecordingConsole::Line> lines = target.lines();
    ASSERT_EQ(lines.size(), 10u) << "calls reached the target after its window went";
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].message, "before " + std::to_string(i));
}

}  // namespace
}  // namespace brevanta::testing
