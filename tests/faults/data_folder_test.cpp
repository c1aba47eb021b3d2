// The per-user data folder is unusable or oddly named: the window still comes up in a process of
// its own, says on its console why there is no icon file (when there is none), and closes cleanly.
#include "probe_process.h"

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
    char pattern[] = "/tmp/bv-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    ASSERT_EQ(chmod(pattern, 0755), 0);  // the unprivileged case must be able to look inside
    std::ofstream(root / "plain_file") << "x";
    fs::create_directory(root / "read_only");  // root's, so user 65534 may not write there
    const fs::path odd = root / "Dossier de donn\xC3\xA9" "es \xE6\x95\xB0\xE6\x8D\xAE";

    const struct {
        const char* what;
        fs::path local_app_data;
        std::optional<uid_t> run_as;
        bool icon_written;
    } cases[] = {
        {"a regular file", root / "plain_file", std::nullopt, false},
        {"a folder the user may not write to", root / "read_only", kNobody, false},
        {"a path with spaces and non-ASCII letters", odd, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.run_as && geteuid() != 0) {
            std::cout << "skipped '" << c.what << "': needs root to run the window as another user\n";
            continue;
        }
        ProbeProcess probe({"LOCALAPPDATA=" + c.local_app_data.string(), "QT_QPA_PLATFORM=offscreen",
                            // No audio server: the audio library finds nothing and says so quickly.
                            "JACK_DEFAULT_SERVER=bv-no-such-server", "JACK_NO_START_SERVER=1",
                            "ALSA_CONFIG_PATH=" BV_ALSA_CONFIG_PATH},
                           c.run_as);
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
    fs::remove_all(root);
}

}  // namespace
}  // namespace brevanta::testing
