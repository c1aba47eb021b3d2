// The program reads no command line: Qt's own options given to it change nothing about the
// window. Run on the program's start-up (window_probe), which hands Qt a fixed argument list.
#include "probe_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bv-cmdline-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ / "red.qss") << "QWidget { background-color: red; color: red; }\n";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // What the window looks like when the program is started with `args`: its size, layout
    // direction, widget style and application style sheet, as the probe reports them.
    std::string window_with(const std::vector<std::string>& args) {
        ProbeProcess probe({"LOCALAPPDATA=" + (folder_ / "data").string(), "QT_QPA_PLATFORM=offscreen",
                            // No audio server: the audio library finds nothing and says so quickly.
                            "JACK_DEFAULT_SERVER=bv-no-such-server", "JACK_NO_START_SERVER=1",
                            "ALSA_CONFIG_PATH=" BV_ALSA_CONFIG_PATH},
                           std::nullopt, args);
        EXPECT_TRUE(probe.wait_ready()) << probe.transcript_text();
        const auto answer = probe.command("window");
        EXPECT_TRUE(answer) << probe.transcript_text();
        const auto lines = answer ? ProbeProcess::with_prefix(*answer, "window ") : std::vector<std::string>{};
        EXPECT_TRUE(probe.command("close"));
        EXPECT_EQ(probe.wait_exit(std::chrono::seconds(10)), 0) << probe.transcript_text();
        return lines.empty() ? std::string("(no answer)") : lines.front();
    }

    fs::path folder_;
};

TEST_F(CommandLine, QtOptionsChangeNothing) {
    const std::string plain = window_with({});
    EXPECT_EQ(plain.rfind("1000x600 ltr style ", 0), 0u) << plain;
    EXPECT_NE(plain.find(" sheet empty"), std::string::npos) << plain;

    const std::vector<std::vector<std::string>> cases = {
        {"-reverse"},
        {"-style", plain.find("style windows") == std::string::npos ? "windows" : "fusion"},
        {"-qwindowgeometry", "320x200+0+0"},
        {"-geometry", "320x200+0+0"},
        {"-stylesheet", (folder_ / "red.qss").string()},
        {"-reverse", "-style", "windows", "-qwindowgeometry", "640x480", "-stylesheet", (folder_ / "red.qss").string()},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(window_with(args), plain);
    }
}

}  // namespace
}  // namespace brevanta::testing
