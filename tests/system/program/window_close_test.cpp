// The program itself on a virtual X display of its own (Xvfb), closed the way a window manager
// closes a window: a WM_DELETE_WINDOW message from the window's close button. The program
// ends with status 0, whether the start-up task has run or not.
#include "support/x_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowClose : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bv-close-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "runtime");
        chmod((folder_ / "runtime").c_str(), 0700);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
};

// The window manager's close ends the program with status 0: right after the window shows
// (the start-up task may not have run yet), or once the start-up task has prompted. The
// program is given Qt options that would shrink the window: it reads no command line.
TEST_P(WindowClose, DeleteWindowMessageEndsTheProgramWithStatusZero) {
    const bool after_prompt = GetParam();
    VirtualDisplay display;
    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_NE(x, nullptr) << "cannot open " << display.name();
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);  // windows created, mapped, ...
    Child program({BV_PROGRAM, "-qwindowgeometry", "320x200+0+0"}, program_environment(display.name(), folder_));

    const Window window = wait_for_program_window(x, program, 30s);
    ASSERT_NE(window, None) << "the program's window did not show within 30 s\n" << program.transcript();
    EXPECT_EQ(window_title(x, window).rfind("Brevanta - ", 0), 0u) << window_title(x, window);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x, window, &attributes));
    EXPECT_EQ(attributes.width, 1000);
    EXPECT_EQ(attributes.height, 600);

    if (after_prompt) {
        ASSERT_TRUE(program.wait_for_line("Select Output Audio Channel Below.", 20s)) << program.transcript();
    }
    send_delete_window(x, window);
    const int status = program.wait_exit(10s);
    XCloseDisplay(x);
    EXPECT_EQ(status, 0) << "the program did not end with status 0 within 10 s of the close\n"
                         << program.transcript();
}

INSTANTIATE_TEST_SUITE_P(When, WindowClose, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AfterThePrompt" : "RightAway"; });

}  // namespace
}  // namespace brevanta::testing
