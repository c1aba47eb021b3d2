// A newer copy of the program replacing one that mirrors, on a PipeWire desktop: both copies are
// the program's start-up (tests/support/window_probe, copied under the program's name with the
// audio engine beside it, since the start-up task finds older copies by that name), run through
// pw-jack against the private PipeWire session (tests/support/pipewire_session.sh: the default
// sink is Speaker-B, the other Speaker-A). The newer copy's engine lists while the older copy's
// stream runs, a device of its list placed before every sink; once the older copy is ended, the
// newer copy's mirror of the cable must play to the default sink, not into a stream of its own.
#include "system/pipewire/sink_levels.h"
#include "support/jack_rig_process.h"
#include "support/staged_folder.h"

#include "support/probe_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCable = "CABLE In 16ch (2ch)";  // the JACK device pw-loopback's sink makes

// Runs a command the window must answer within 10 s; returns its answer.
std::vector<std::string> must(ProbeProcess& probe, const std::string& command) {
    const auto answer = probe.command(command, std::chrono::seconds(10));
    EXPECT_TRUE(answer) << "'" << command << "' got no answer within 10 s\n" << probe.transcript_text();
    return answer.value_or(std::vector<std::string>{});
}

std::string last_console_line(ProbeProcess& probe) {
    const auto lines = ProbeProcess::with_prefix(must(probe, "console"), "console ");
    return lines.empty() ? std::string("(empty console)") : lines.back();
}

TEST(PipeWireDesktop, NewerCopyReplacingAMirroringOneMirrorsToTheDefaultSink) {
    StagedFolder stage(geteuid());
    const fs::path program = stage.path() / "brevanta";
    fs::copy_file(BV_WINDOW_PROBE, program);
    stage.add(fs::path(BV_WINDOW_PROBE).parent_path() / "bv-engine");
    fs::create_directory(stage.path() / "data");
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "LOCALAPPDATA=" + (stage.path() / "data").string()};
    const std::string mirroring = std::string("Mirroringing ") + kCable + " to Speaker-B";

    // 440 Hz at half scale: an RMS of 0.354 where it arrives, nothing where it does not.
    RigProcess tone({"tone", "--to", "CABLE In 16ch", "--channels", "2", "--freq", "440", "--amp", "0.5", "--name",
                     "bv_pw_copy_tone"});
    ASSERT_TRUE(tone.wait_ready()) << "the tone could not connect to the cable";

    auto older = std::make_unique<ProbeProcess>(env, std::nullopt, std::vector<std::string>{}, program.string());
    ASSERT_TRUE(older->wait_ready() && older->wait_for_prompt()) << older->transcript_text();
    must(*older, std::string("choose ") + kCable);
    ASSERT_EQ(last_console_line(*older), mirroring) << older->transcript_text();
    const Levels before = record_sinks(stage.path() / "older.wav");
    ASSERT_NEAR(before.default_sink, 0.354, 0.03) << "the older copy's mirror is not heard";

    ProbeProcess newer(env, std::nullopt, {}, program.string());
    ASSERT_TRUE(newer.wait_ready()) << newer.transcript_text();
    ASSERT_TRUE(newer.wait_for_line_starting("Killing old process: PID " + std::to_string(older->pid()) + " ",
                                             std::chrono::seconds(20)))
        << newer.transcript_text();
    older->wait_exit(std::chrono::seconds(5));
    EXPECT_EQ(older->pid(), 0) << "the older copy still runs 5 s after the newer one ended it";
    older.reset();

    must(newer, "refresh");
    must(newer, std::string("choose ") + kCable);
    EXPECT_EQ(last_console_line(newer), mirroring) << newer.transcript_text();
    const Levels after = record_sinks(stage.path() / "newer.wav");
    EXPECT_NEAR(after.default_sink, 0.354, 0.03) << "the default sink does not carry the newer copy's mirror";
    EXPECT_NEAR(after.frequency, 440, 2) << "the default sink does not carry the tone";
    EXPECT_LT(after.other_sink, 1e-4) << "the other sink carries sound";
    must(newer, "close");
    EXPECT_EQ(newer.wait_exit(std::chrono::seconds(10)), 0) << newer.transcript_text();
}

}  // namespace
}  // namespace brevanta::testing
