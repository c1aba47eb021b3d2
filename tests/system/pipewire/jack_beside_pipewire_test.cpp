// A mirror on the suite's JACK server while the private PipeWire session runs beside it, as on a
// desktop that runs a JACK server on a PipeWire session: the audio engine (started the program's
// way) runs JACK's own library, its stream plays on the JACK server, whose speaker is `system`,
// and the session's default sink is no default of the stream's. The session's default changes
// twice under the running mirror: the mirror must stay on its engine, and nothing may say the
// default speaker changed.
#include "window_audio/mirror_controller.h"
#include "window_audio/engine_mirror_host.h"
#include "system/pipewire/pipewire_test_steps.h"
#include "support/jack_rig_process.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An engine through pw-jack follows a change within 2 s (PipeWireDefaultChange): one that has
// not moved 3 s after it does not follow it.
constexpr auto kFollowsWithin = 3s;

bool says_default_changed(const RecordingConsole& console) {
    for (const auto& line : console.lines())
        if (line.message.rfind("Default speaker changed", 0) == 0) return true;
    return false;
}

TEST(JackBesidePipeWire, SessionsDefaultChangingLeavesAJackMirrorOnItsEngine) {
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    const fs::path folder = scratch_folder("bv-jack-beside-pw");
    ASSERT_FALSE(folder.empty());
    // Two channels: offered under the same label as the session's cable (kCableLabel).
    RigProcess cable({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "2"});
    ASSERT_TRUE(cable.wait_ready()) << "the test cable did not start";

    RecordingConsole console;
    EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    EngineMirrorHost engine(settings);
    MirrorController mirror{engine, &console};
    const std::string out = choose_cable(mirror, mirror.get_output_devices());
    ASSERT_TRUE(mirror.running()) << out;
    EXPECT_NE(out.find("-> default speaker 'system'"), std::string::npos) << out;
    const long mirror_engine = engine.engine_pid();

    const fs::path log = folder / "session.log";
    // Whatever fails, the next test finds Speaker B the session's default.
    Undo put_back{[&] { session_verb("default-back", log); }};
    for (const char* change : {"default-other", "default-back"}) {
        SCOPED_TRACE(change);
        ASSERT_EQ(session_verb(change, log), 0) << "the session's default did not change; log: " << log;
        const auto changed = Clock::now();
        poll_until(mirror, changed,
                   [&] { return says_default_changed(console) || Clock::now() - changed > kFollowsWithin; });
        EXPECT_FALSE(says_default_changed(console)) << "the JACK mirror followed the session's default";
        EXPECT_EQ(engine.engine_pid(), mirror_engine) << "the JACK mirror moved to another engine";
        EXPECT_TRUE(mirror.running());
        EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
    }
    put_back.undo = nullptr;
    mirror.stopMirroring();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace brevanta::testing
