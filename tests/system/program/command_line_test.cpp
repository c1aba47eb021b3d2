// The program reads no command line: Qt's own options given to the program change nothing about
// its window. The real program runs on a virtual display of the test's own, once without options
// and once with each row of the table, and the display must show the same window: its size and
// place, its title and class, and every pixel outside the console (whose lines carry the time).
#include "support/x_display.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kConsoleBackground = 0x11111b;  // colors::kCrust

// What the display shows of the program's window.
struct Shown {
    int x = 0, y = 0, width = 0, height = 0;
    std::string title, window_class;
    std::vector<std::uint32_t> pixels;  // width * height, 0xRRGGBB
    std::string transcript;
};

// The part of the window the console covers: the rows where the console's background runs at
// least 400 pixels wide, from the leftmost to the rightmost such run, with its 1-pixel border
// and a pixel more.
struct Area {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Area console_area(const Shown& shown) {
    Area area{shown.width, shown.height, -1, -1};
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width;) {
            int end = x;
            while (end < shown.width && shown.pixels[y * shown.width + end] == kConsoleBackground) ++end;
            if (end - x >= 400) {
                area.left = std::min(area.left, x);
                area.right = std::max(area.right, end - 1);
                area.top = std::min(area.top, y);
                area.bottom = std::max(area.bottom, y);
            }
            x = end > x ? end : x + 1;
        }
    }
    area.left -= 2, area.top -= 2, area.right += 2, area.bottom += 2;
    return area;
}

std::string class_hint(Display* display, Window window) {
    XClassHint hint{};
    std::string text;
    if (XGetClassHint(display, window, &hint)) {
        text = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return text;
}

// A virtual display for the whole suite, and the program run on it.
class ProgramOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "bv-cmdline-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "runtime");
        chmod((folder_ / "runtime").c_str(), 0700);
        // Widgets' own sheets win over the application's for what they set: this one also sets what
        // they leave alone (borders, padding, type size).
        std::ofstream(folder_ / "green.qss")
            << "* { background-color: #00ff00; color: #00ff00; border: 6px solid #00ff00; padding: 12px;"
               " font-size: 30px; }\n";
        display_ = std::make_unique<VirtualDisplay>();
    }
    static void TearDownTestSuite() {
        display_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Starts the program with `args`, waits for its start-up prompt, reads its window and closes
    // it. Fails (and returns nothing) when no window shows or the program does not end with 0.
    static std::optional<Shown> run_with(const std::vector<std::string>& args) {
        Display* x = XOpenDisplay(display_->name().c_str());
        EXPECT_NE(x, nullptr) << "cannot open " << display_->name();
        if (x == nullptr) return std::nullopt;
        XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
        std::vector<std::string> argv{BV_PROGRAM};
        for (const auto& a : args) argv.push_back(a == "@sheet" ? (folder_ / "green.qss").string() : a);
        Child program(argv, program_environment(display_->name(), folder_));
        Shown shown;
        const Window window = wait_for_program_window(x, program, 30s);
        // The prompt comes about a second after the event loop starts, long after the first paint;
        // what follows it changes only the console.
        const bool prompted = window != None && program.wait_for_line("Select Output Audio Channel Below.", 20s);
        XWindowAttributes attributes{};
        if (prompted && XGetWindowAttributes(x, window, &attributes)) {
            Window child;
            XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &shown.x, &shown.y, &child);
            shown.width = attributes.width;
            shown.height = attributes.height;
            shown.title = window_title(x, window);
            shown.window_class = class_hint(x, window);
            // A window that reaches beyond the screen cannot be read (BadMatch): Xlib's own handler
            // would end the test, this one leaves the pixels empty.
            XSync(x, False);
            const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            XImage* image = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
            XSync(x, False);
            XSetErrorHandler(previous);
            if (image) {
                shown.pixels.reserve(static_cast<std::size_t>(shown.width) * shown.height);
                for (int row = 0; row < shown.height; ++row)
                    for (int col = 0; col < shown.width; ++col)
                        shown.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xffffff));
                XDestroyImage(image);
            }
        }
        if (window != None) send_delete_window(x, window);
        const int status = program.wait_exit(10s);
        XCloseDisplay(x);
        shown.transcript = program.transcript();
        EXPECT_NE(window, None) << "no window showed within 30 s\n" << shown.transcript;
        EXPECT_TRUE(window == None || prompted) << "no prompt within 20 s\n" << shown.transcript;
        EXPECT_FALSE(prompted && shown.pixels.empty())
            << "the window (" << shown.width << "x" << shown.height << "+" << shown.x << "+" << shown.y
            << ") could not be read";
        EXPECT_EQ(status, 0) << "the program did not end with status 0 within 10 s of the close\n"
                             << shown.transcript;
        if (window == None || !prompted) return std::nullopt;
        return shown;
    }

    // The window without options, read once for the whole table.
    static const Shown& plain() {
        static const std::optional<Shown> shown = run_with({});
        if (!shown || shown->pixels.empty())
            throw std::runtime_error("the program's window without options could not be read");
        return *shown;
    }

    static inline fs::path folder_;
    static inline std::unique_ptr<VirtualDisplay> display_;
};

class CommandLine : public ProgramOnDisplay, public ::testing::WithParamInterface<std::vector<std::string>> {};

// What the table is compared with: the window as the program lays it out, left to right (the
// console is the left column).
TEST_F(ProgramOnDisplay, WindowWithoutOptionsIsTheProgramsOwn) {
    const Shown& shown = plain();
    EXPECT_EQ(shown.width, 1000);
    EXPECT_EQ(shown.height, 600);
    EXPECT_EQ(shown.title.rfind("Brevanta - ", 0), 0u) << shown.title;
    const Area console = console_area(shown);
    EXPECT_GE(console.width(), 400);
    EXPECT_GE(console.height(), 200);
    EXPECT_LT(console.left, shown.width / 4) << "the console is not on the left";
}

TEST_P(CommandLine, QtOptionChangesNothing) {
    const Shown& before = plain();
    const Area console = console_area(before);
    ASSERT_GE(console.width(), 400) << "no console found in the window without options";

    const std::optional<Shown> after = run_with(GetParam());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, before.x);
    EXPECT_EQ(after->y, before.y);
    EXPECT_EQ(after->width, before.width);
    EXPECT_EQ(after->height, before.height);
    EXPECT_EQ(after->title, before.title);
    EXPECT_EQ(after->window_class, before.window_class);
    ASSERT_EQ(after->pixels.size(), before.pixels.size());
    int differ = 0;
    std::ostringstream first;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * before.width + x;
            if (console.contains(x, y) || after->pixels[i] == before.pixels[i]) continue;
            if (differ++ == 0)
                first << "first at (" << x << ", " << y << "): " << std::hex << before.pixels[i] << " then "
                      << after->pixels[i];
        }
    }
    EXPECT_EQ(differ, 0) << "pixels outside the console differ from the window without options; " << first.str();
}

std::string case_name(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
    std::string name;
    for (const auto& a : info.param) {
        for (char c : a) {
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        }
        name += '_';
    }
    return name.empty() ? "none" : name.substr(0, name.size() - 1);
}

// Qt's options for every application and those of its X11 platform; "@sheet" is a style sheet
// that paints everything green in large type.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(std::vector<std::string>{"-reverse"}, std::vector<std::string>{"-style", "windows"},
                      std::vector<std::string>{"-stylesheet", "@sheet"},
                      std::vector<std::string>{"-qwindowgeometry", "320x200+0+0"},
                      std::vector<std::string>{"-geometry", "320x200+0+0"},
                      std::vector<std::string>{"-qwindowtitle", "Other"}, std::vector<std::string>{"-title", "Other"},
                      std::vector<std::string>{"-name", "other"}, std::vector<std::string>{"-platform", "offscreen"},
                      std::vector<std::string>{"-display", ":999"},
                      std::vector<std::string>{"-reverse", "-style", "windows", "-qwindowgeometry", "640x480",
                                               "-stylesheet", "@sheet"}),
    case_name);

}  // namespace
}  // namespace brevanta::testing
