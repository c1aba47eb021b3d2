// The per-user data folder is unusable or oddly named: the window still comes up in a process of
// its own, says on its console why there is no icon file (when there is none), and closes cleanly.
#include "support/probe_process.h"
#include "support/staged_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

TEST(DataFolder, WindowComesUpAndSaysWhyItHasNoIcon) {
    // As root the unwritable case runs the window as user 65534 (root may write anywhere), so
    // everything the window runs and reads is staged where that user can reach it, whichever
    // folder the build tree sits in. Otherwise the caller itself runs it: the folder is
    // unwritable for the caller as well.
    const std::optional<uid_t> unprivileged = geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt;
    StagedFolder stage(kNobody);
    const fs::path probe_program = stage.add(BV_WINDOW_PROBE);
    const fs::path alsa_config = stage.add(BV_ALSA_CONFIG_PATH);
    const fs::path root = stage.path();
    std::ofstream(root / "plain_file") << "x";
    fs::create_directory(root / "read_only");
    ASSERT_EQ(chmod((root / "read_only").c_str(), 0555), 0);
    const fs::path odd = root / "Dossier de donn\xC3\xA9" "es \xE6\x95\xB0\xE6\x8D\xAE";

    const struct {
        const char* what;
        fs::path local_app_data;
        std::optional<uid_t> run_as;
        bool icon_written;
    } cases[] = {
        {"a regular file", root / "plain_file", std::nullopt, false},
        {"a folder the user may not write to", root / "read_only", unprivileged, false},
        {"a path with spaces and non-ASCII letters", odd, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeProcess probe({"LOCALAPPDATA=" + c.local_app_data.string(), "QT_QPA_PLATFORM=offscreen",
                            // No audio server: the audio library finds nothing and says so quickly.
                            "JACK_DEFAULT_SERVER=bv-no-such-server", "JACK_NO_START_SERVER=1",
                            "ALSA_CONFIG_PATH=" + alsa_config.string()},
                           c.run_as, {}, probe_program.string());
        ASSERT_TRUE(probe.wait_ready()) << "the window did not come up\n" << probe.transcript_text();
        const auto answer = probe.command("console");
        ASSERT_TRUE(answer) << probe.transcript_text();
        const auto console = ProbeProcess::with_prefix(*answer, "console ");
        const auto icon_error = std::find_if(console.begin(), console.end(), [](const std::string& line) {
            return line.rfind("Could not write the window icon: ", 0) == 0;
        });
        const fs::path icon = c.local_app_data / "Brevanta" / "BrevantaIcon.ico";
        if (c.icon_written) {
            EXPECT_EQ(icon_error, console.end()) << *icon_error;
            EXPECT_GT(fs::file_size(icon), 0u);
        } else {
            ASSERT_NE(icon_error, console.end()) << probe.transcript_text();
            // The message names the folder it could not use.
            EXPECT_NE(icon_error->find((c.local_app_data / "Brevanta").string()), std::string::npos) << *icon_error;
            EXPECT_FALSE(fs::exists(icon));
        }
        EXPECT_TRUE(probe.command("refresh"));
        ASSERT_TRUE(probe.command("close"));
        EXPECT_EQ(probe.wait_exit(std::chrono::seconds(10)), 0) << probe.transcript_text();
    }
}

}  // namespace
}  // namespace brevanta::testing
