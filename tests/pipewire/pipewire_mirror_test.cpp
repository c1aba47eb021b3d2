// The mirror on a PipeWire desktop: the program's audio code, started through PipeWire's JACK
// library (pw-jack), against a private headless PipeWire session with two sinks of which the
// second one created is the default, and a cable made with pw-loopback
// (tests/support/pipewire_session.sh). A tone played into the cable must reach the default sink
// and not the other one, and Stop must silence it.
#include "audio/mirror_controller.h"
#include "audio/portaudio_library.h"
#include "engine_channel/engine_mirror_host.h"
#include "support/jack_rig_process.h"
#include "support/recording_console.h"
#include "support/wav_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>

namespace brevanta {
namespace {

namespace fs = std::filesystem;

struct Levels {
    double default_sink = 0;
    double other_sink = 0;
};

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Records both sinks' monitors (left channel) for a second.
Levels record_sinks(const fs::path& wav) {
    testing::RigProcess recorder({"record", "--from", "Speaker-B:monitor_FL,Speaker-A:monitor_FL", "--seconds", "1",
                                  "--wav", wav.string(), "--name", "bv_pw_record"});
    EXPECT_EQ(recorder.wait_exit(std::chrono::seconds(20)), 0) << "the recorder failed";
    const auto data = testing::read_wav(wav.string());
    if (data.channels.size() != 2 || data.frames() < 24000) {
        ADD_FAILURE() << "recording has " << data.channels.size() << " channels, " << data.frames() << " frames";
        return {};
    }
    return {rms(data.channels[0]), rms(data.channels[1])};
}

TEST(PipeWireDesktop, CableMirrorsToTheDefaultSinkOnlyAndStopSilencesIt) {
    testing::RecordingConsole console;
    MirrorController mirror{portaudio_library(), &console};
    const fs::path folder = fs::path(std::getenv("XDG_RUNTIME_DIR")) / ("bv-pw-test-" + std::to_string(getpid()));
    fs::create_directories(folder);

    // 440 Hz at half scale: an RMS of 0.354 where it arrives, nothing where it does not.
    testing::RigProcess tone({"tone", "--to", "CABLE In 16ch", "--channels", "2", "--freq", "440", "--amp", "0.5",
                              "--name", "bv_pw_tone"});
    ASSERT_TRUE(tone.wait_ready()) << "the tone could not connect to the cable";

    const auto options = mirror.get_output_devices();
    const SourceOption* cable = nullptr;
    std::string labels;
    for (const auto& option : options) {
        labels += option.label + "; ";
        if (option.label == "CABLE In 16ch (2ch)") cable = &option;  // the JACK device pw-loopback makes
    }
    ASSERT_NE(cable, nullptr) << "the cable is not offered; entries: " << labels;

    mirror.select_source(*cable);
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    const std::string started = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(mirror.running()) << started;
    EXPECT_NE(started.find("-> default speaker 'Speaker-B'"), std::string::npos) << started;

    const Levels mirrored = record_sinks(folder / "mirrored.wav");
    EXPECT_NEAR(mirrored.default_sink, 0.354, 0.03) << "the default sink does not carry the tone";
    EXPECT_LT(mirrored.other_sink, 1e-4) << "the other sink carries sound";

    mirror.stopMirroring();
    EXPECT_FALSE(mirror.running());
    const Levels stopped = record_sinks(folder / "stopped.wav");
    EXPECT_LT(stopped.default_sink, 1e-4) << "the default sink still carries sound after Stop";
    EXPECT_LT(stopped.other_sink, 1e-4);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The PipeWire session restarts under a running mirror made the program's way, in the audio
// engine: the loss is reported, and once the session (and with it the cable) is back the mirror
// comes back by itself with no call of ours but poll(), to the default sink and only there.
TEST(PipeWireDesktop, SessionRestartedUnderARunningMirrorComesBackBySelf) {
    testing::RecordingConsole console;
    EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    EngineMirrorHost engine(settings);
    MirrorController mirror{static_cast<MirrorHost&>(engine), &console};
    // Not in the session's runtime folder: the session's restart empties it.
    std::string pattern = (fs::temp_directory_path() / "bv-pw-restart-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const std::vector<std::string> tone_args{"tone", "--to", "CABLE In 16ch", "--channels", "2", "--freq", "440",
                                             "--amp", "0.5", "--name", "bv_pw_tone"};
    auto tone = std::make_unique<testing::RigProcess>(tone_args);
    ASSERT_TRUE(tone->wait_ready()) << "the tone could not connect to the cable";

    const std::string label = "CABLE In 16ch (2ch)";
    const auto options = mirror.get_output_devices();
    const auto cable = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.label == label; });
    ASSERT_NE(cable, options.end()) << "the cable is not offered";
    mirror.select_source(*cable);
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(mirror.running()) << out;
    EXPECT_NEAR(record_sinks(folder / "before.wav").default_sink, 0.354, 0.03);

    // Until `done` holds, or 30 s: the controller's poll is all that runs, as the window's timer
    // would run it. Returns how long it took.
    const auto poll_until = [&](const auto& done) -> std::optional<std::chrono::milliseconds> {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) return std::nullopt;
            mirror.poll();
            std::this_thread::yield();
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };
    const auto last_is = [&](const std::string& prefix) {
        const auto lines = console.lines();
        return !lines.empty() && lines.back().message.rfind(prefix, 0) == 0;
    };

    // Standard output is not captured from here on: the session's daemons would inherit the
    // descriptor GoogleTest keeps the real one in, and hold CTest's output open.
    const std::string script = std::string("sh '") + BV_PIPEWIRE_SCRIPT + "' ";
    tone.reset();
    // The session's daemons must not hold the test's output open (CTest waits for it to close).
    const std::string quiet = " </dev/null >>'" + (folder / "session.log").string() + "' 2>&1";
    ASSERT_EQ(std::system((script + "stop '" + BV_PIPEWIRE_STATE_DIR + "'" + quiet).c_str()), 0);
    const auto lost = poll_until([&] { return mirror.awaited().has_value(); });
    ASSERT_TRUE(lost) << "no loss was found";
    ASSERT_EQ(std::system((script + "start '" + BV_PIPEWIRE_STATE_DIR + "'" + quiet).c_str()), 0)
        << "the session did not start again; its log: " << (folder / "session.log").string();
    const auto session_back = std::chrono::steady_clock::now();
    tone = std::make_unique<testing::RigProcess>(tone_args);
    ASSERT_TRUE(tone->wait_ready()) << "the tone could not connect to the restarted cable";
    const auto again = poll_until([&] { return last_is("Mirroringing " + label + " to "); });
    ASSERT_TRUE(again) << "the mirror did not come back within 30 s";
    std::printf("[ measured ] loss found %lld ms after the session stopped; mirroring again %lld ms after it was "
                "back\n",
                static_cast<long long>(lost->count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - session_back)
                                           .count()));
    EXPECT_EQ(console.count("Waiting for " + label + " to come back; the mirror starts again by itself."), 1);
    EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
    const Levels back = record_sinks(folder / "after.wav");
    EXPECT_NEAR(back.default_sink, 0.354, 0.03) << "the default sink does not carry the tone again";
    EXPECT_LT(back.other_sink, 1e-4) << "the other sink carries sound";
    mirror.stopMirroring();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace brevanta
