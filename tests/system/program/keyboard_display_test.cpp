// The window used by keyboard alone on a real display: the program's start-up with its audio
// engine (tests/support/window_probe) on an X server of the test's own (Xvfb), two cables on the
// suite's JACK server, and every key sent through the X server's input path (xdotool, XTEST),
// as a keyboard sends it. The window gets the input focus as a window manager gives it to a
// window that opens.
#include "support/jack_rig_process.h"
#include "support/probe_process.h"
#include "support/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLeft = "Left Keys In (2ch)";
constexpr const char* kRight = "Right Keys In (2ch)";

class KeyboardDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bv-keys-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "runtime");
        chmod((folder_ / "runtime").c_str(), 0700);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Runs xdotool on the test's display; false (with its output in the failure) when it fails.
    ::testing::AssertionResult xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{BV_XDOTOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string joined;
        for (const std::string& a : args) joined += " " + a;
        try {
            Child tool(argv, {"DISPLAY=" + display_->name()});
            const int status = tool.wait_exit(10s);
            if (status == 0) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "xdotool" << joined << " ended with status " << status;
        } catch (const std::exception& e) {
            return ::testing::AssertionFailure() << "xdotool" << joined << ": " << e.what()
                                                 << " (the package xdotool provides it)";
        }
    }
    ::testing::AssertionResult key(const std::string& name) { return xdotool({"key", name}); }

    // Asks the probe `command` until `done` holds for the lines of its answer (what it printed
    // with `prefix`, without it), for at most `timeout`. The keys reach the window through the
    // X server, which the probe's commands do not wait for: the answer changes once the window
    // has taken them. The last answer, or nullopt on timeout.
    std::optional<std::vector<std::string>> wait_for(const std::string& command, const std::string& prefix,
                                                     const std::function<bool(const std::vector<std::string>&)>& done,
                                                     std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto answer = probe_->command(command);
            if (!answer) return std::nullopt;  // the window froze or the probe ended
            last_ = ProbeProcess::with_prefix(*answer, prefix);
            if (done(last_)) return last_;
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(20ms);  // the interval between looks, not a wait for the keys
        }
    }
    bool wait_for_focus(const std::string& widget) {
        return wait_for("focus", "focus ", [&](const auto& lines) { return lines == std::vector<std::string>{widget}; })
            .has_value();
    }
    bool wait_for_status(const std::string& word) {
        const std::vector<std::string> wanted{"\u25CF " + word};
        return wait_for("status", "status ", [&](const auto& lines) { return lines == wanted; }).has_value();
    }
    // Waits until the console's lines from `from` on contain `message`.
    bool wait_for_console(const std::string& message, std::size_t from = 0) {
        return wait_for("console", "console ", [&](const auto& lines) {
                   return lines.size() > from && std::find(lines.begin() + static_cast<long>(from), lines.end(), message) != lines.end();
               }).has_value();
    }
    std::vector<std::string> console() {
        const auto answer = probe_->command("console");
        return answer ? ProbeProcess::with_prefix(*answer, "console ") : std::vector<std::string>{};
    }
    static std::vector<std::string> choices(const std::vector<std::string>& console) {
        std::vector<std::string> out;
        for (const std::string& line : console)
            if (line.rfind("Output channel set to: ", 0) == 0) out.push_back(line);
        return out;
    }
    std::string what_we_saw() const {
        std::string text = "last answer:";
        for (const std::string& l : last_) text += "\n  " + l;
        // The probe's diagnostics, without the answers to the commands.
        text += "\nprobe's diagnostics:";
        if (probe_) {
            for (const std::string& l : probe_->transcript()) {
                bool answer = false;
                for (const char* prefix : {"ok ", "focus ", "status ", "console ", "option "})
                    answer = answer || l.rfind(prefix, 0) == 0;
                if (!answer) text += "\n  " + l;
            }
        }
        return text;
    }

    fs::path folder_;
    std::optional<VirtualDisplay> display_;
    std::optional<ProbeProcess> probe_;
    std::vector<std::string> last_;
};

// Tab goes round drop-down, refresh, Stop and console from the drop-down, which has the focus
// when the window opens, and passing the drop-down starts nothing; the open list chooses by
// arrows and Return, the closed drop-down by an arrow, each choice once; Space on Stop stops.
TEST_F(KeyboardDisplay, ChoiceAndStopByKeysAlone) {
    RigProcess left({"cable", "--in", "Left Keys In", "--out", "Left Keys Out", "--channels", "2"});
    ASSERT_TRUE(left.wait_ready());
    RigProcess right({"cable", "--in", "Right Keys In", "--out", "Right Keys Out", "--channels", "2"});
    ASSERT_TRUE(right.wait_ready());

    display_.emplace();
    Display* x = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(x, nullptr) << "cannot open " << display_->name();
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    probe_.emplace(std::vector<std::string>{"DISPLAY=" + display_->name(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb",
                                            "LOCALAPPDATA=" + (folder_ / "data").string(),
                                            "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string()});
    ASSERT_TRUE(probe_->wait_ready()) << what_we_saw();
    const Window window = wait_for_program_window(x, *probe_, 30s);
    XCloseDisplay(x);
    ASSERT_NE(window, None) << "the window did not show within 30 s\n" << what_we_saw();
    ASSERT_TRUE(probe_->wait_for_prompt()) << what_we_saw();

    const auto answer = probe_->command("options");
    ASSERT_TRUE(answer) << what_we_saw();
    const std::vector<std::string> options = ProbeProcess::with_prefix(*answer, "option ");
    const auto at = [&](const char* label) { return std::find(options.begin(), options.end(), label) - options.begin(); };
    const long left_at = at(kLeft);
    ASSERT_LT(left_at, static_cast<long>(options.size())) << "the left cable is not offered\n" << what_we_saw();
    ASSERT_EQ(at(kRight), left_at + 1) << "the right cable does not follow the left one\n" << what_we_saw();

    // What a window manager does for a window that opens: it gets the input focus.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
    ASSERT_TRUE(wait_for_focus("output_channel_dropdown")) << what_we_saw();
    for (const char* widget : {"refresh_button", "stop_button", "console", "output_channel_dropdown"}) {
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(wait_for_focus(widget)) << "Tab did not reach " << widget << "\n" << what_we_saw();
    }
    ASSERT_TRUE(key("shift+Tab"));
    ASSERT_TRUE(wait_for_focus("console")) << what_we_saw();
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(wait_for_focus("output_channel_dropdown")) << what_we_saw();
    const std::vector<std::string> before = console();
    EXPECT_TRUE(choices(before).empty()) << what_we_saw();
    EXPECT_TRUE(wait_for_status("INITIALIZING")) << what_we_saw();

    // Space opens the list; Home, Down to the left cable and Return choose it.
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(wait_for_focus("QComboBoxListView")) << "Space did not open the list\n" << what_we_saw();
    ASSERT_TRUE(key("Home"));
    for (long i = 0; i < left_at; ++i) ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(wait_for_console(std::string("Output channel set to: ") + kLeft)) << what_we_saw();
    ASSERT_TRUE(wait_for_status("MIRRORING")) << what_we_saw();
    ASSERT_TRUE(wait_for_focus("output_channel_dropdown")) << what_we_saw();

    // Down on the closed drop-down chooses the next entry, the right cable.
    const std::size_t after_left = console().size();
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(wait_for_console(std::string("Output channel set to: ") + kRight, after_left)) << what_we_saw();
    ASSERT_TRUE(wait_for_status("MIRRORING")) << what_we_saw();

    // Tab to Stop passes refresh; Space stops the mirror.
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(wait_for_focus("refresh_button")) << what_we_saw();
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(wait_for_focus("stop_button")) << what_we_saw();
    const std::size_t before_stop = console().size();
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(wait_for_status("STOPPED")) << what_we_saw();
    ASSERT_TRUE(wait_for_console("Mirroring stopped.", before_stop)) << what_we_saw();

    // Round once more past the drop-down: nothing starts.
    for (const char* widget : {"console", "output_channel_dropdown", "refresh_button"}) {
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(wait_for_focus(widget)) << "Tab did not reach " << widget << "\n" << what_we_saw();
    }
    EXPECT_TRUE(wait_for_status("STOPPED")) << what_we_saw();

    // Every choice happened once, and each started its mirror.
    const std::vector<std::string> lines = console();
    EXPECT_EQ(choices(lines), (std::vector<std::string>{std::string("Output channel set to: ") + kLeft,
                                                        std::string("Output channel set to: ") + kRight}))
        << what_we_saw();
    for (const char* label : {kLeft, kRight}) {
        const std::string started = std::string("Mirroringing ") + label + " to ";
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(started, 0) == 0; }), 1)
            << started << "\n" << what_we_saw();
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Mirroring stopped."), 1) << what_we_saw();

    ASSERT_TRUE(probe_->command("close")) << what_we_saw();
    EXPECT_EQ(probe_->wait_exit(10s), 0) << what_we_saw();
}

}  // namespace
}  // namespace brevanta::testing
