// Two audio engines on one audio server, as when a newer copy of the program starts while an
// older one mirrors: the newer engine lists while the older one's stream runs, then the older one
// ends and the newer one mirrors. Built twice: against the private JACK server (where the
// speaker is `system`) and, with BV_ON_PIPEWIRE, through pw-jack against the private PipeWire
// session (tests/support/pipewire_session.sh: the default sink is Speaker-B, the other Speaker-A).
// The older engine's stream is a device of a fresh library's list (the device lister's, a plain
// client of the audio library); it must be neither the speaker a newer engine resolves nor an
// entry, and the newer engine's mirror must be heard at the real speaker.
#include "common/engine_streams.h"
#include "window_audio/mirror_controller.h"
#include "window_audio/engine_mirror_host.h"
#include "support/jack_rig_process.h"
#include "support/recording_console.h"
#include "support/takes.h"
#include "support/wav_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

#ifdef BV_ON_PIPEWIRE
// pw-loopback's cable has two channels; the speakers' monitors are recorded, the default's first.
constexpr const char* kCable = "CABLE In 16ch (2ch)";
constexpr const char* kSpeaker = "Speaker-B";
const std::vector<std::string> kRecord = {
    "--from", "Speaker-B:monitor_FL,Speaker-B:monitor_FR,Speaker-A:monitor_FL,Speaker-A:monitor_FR"};
constexpr std::size_t kSpeakerChannels = 2;  // the first two of the take; the rest must be silent
#else
constexpr const char* kCable = "CABLE In 16ch (16ch)";
constexpr const char* kSpeaker = "system";
const std::vector<std::string> kRecord = {"--from-system-playback"};
constexpr std::size_t kSpeakerChannels = 2;
#endif

#ifdef BV_ON_PIPEWIRE
#define BV_TWO_ENGINES TwoEnginesOnPipeWire
#else
#define BV_TWO_ENGINES TwoEnginesOnJack
#endif

constexpr double kHalfScaleSineDbfs = -9.03;  // RMS of a sine of amplitude 0.5

// "" when the speaker's channels carry the 440 Hz tone at half scale and every other channel of
// the take is silent; else what is wrong.
std::string tone_fault(const WavData& take) {
    if (take.channels.size() < kSpeakerChannels) return "the take has " + std::to_string(take.channels.size()) + " channels";
    std::ostringstream wrong;
    for (std::size_t c = 0; c < take.channels.size(); ++c) {
        const auto& samples = take.channels[c];
        if (c < kSpeakerChannels) {
            const double frequency = dominant_frequency(samples, take.sample_rate);
            const double level = rms_dbfs(samples);
            if (std::abs(frequency - 440) > 2 || std::abs(level - kHalfScaleSineDbfs) > 0.5)
                wrong << "speaker channel " << c + 1 << " carries " << frequency << " Hz at " << level << " dBFS; ";
        } else if (peak(samples) > 1e-4) {
            wrong << "channel " << c + 1 << " of the take, another sink's, carries sound (peak " << peak(samples) << "); ";
        }
    }
    return wrong.str();
}

// The devices a fresh library lists, by name: the device lister's lines, "host API: name (in, out)".
std::set<std::string> device_names() {
    std::set<std::string> names;
    if (FILE* pipe = ::popen(("'" + std::string(BV_DEVICE_LISTER) + "' 2>/dev/null").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            const std::string text(line);
            const size_t from = text.find(": ");
            const size_t to = text.rfind(" (");
            if (from != std::string::npos && to != std::string::npos && to > from) names.insert(text.substr(from + 2, to - from - 2));
        }
        ::pclose(pipe);
    }
    return names;
}

std::optional<SourceOption> entry(const std::vector<SourceOption>& options, const std::string& label) {
    const auto it = std::find_if(options.begin(), options.end(), [&](const SourceOption& o) { return o.label == label; });
    if (it == options.end()) return std::nullopt;
    return *it;
}

std::unique_ptr<EngineMirrorHost> start_engine() {
    EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    return std::make_unique<EngineMirrorHost>(settings);
}

TEST(BV_TWO_ENGINES, NewerEngineNeverTakesTheOlderOnesStreamAndMirrorsToTheSpeaker) {
    std::string pattern = (fs::temp_directory_path() / "bv-two-engines-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
#ifndef BV_ON_PIPEWIRE
    RigProcess cable_rig({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "16"});
    ASSERT_TRUE(cable_rig.wait_ready()) << "the test cable did not start";
#endif
    RigProcess tone({"tone", "--to", "CABLE In 16ch", "--channels", "2", "--freq", "440", "--amp", "0.5",
                     "--name", "bv_two_engines_tone"});
    ASSERT_TRUE(tone.wait_ready()) << "the tone could not connect to the cable";

    // The older copy's engine mirrors the cable.
    RecordingConsole older_console;
    auto older = start_engine();
    auto older_mirror = std::make_unique<MirrorController>(*older, &older_console);
    const std::set<std::string> before = device_names();
    const auto older_cable = entry(older_mirror->get_output_devices(), kCable);
    ASSERT_TRUE(older_cable) << kCable << " is not offered to the older engine";
    older_mirror->select_source(*older_cable);
    ::testing::internal::CaptureStdout();
    older_mirror->startMirroring();
    const std::string older_out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(older_mirror->running()) << older_out;

    // The newer copy's engine lists and resolves while the older one's stream runs: that stream
    // is a device of a fresh library's list (the one device not listed before it ran), never the
    // speaker nor an entry.
    RecordingConsole newer_console;
    auto newer = start_engine();
    MirrorController newer_mirror{*newer, &newer_console};
    std::vector<std::string> streams;
    for (const std::string& name : device_names())
        if (!before.count(name)) streams.push_back(name);
    ASSERT_EQ(streams.size(), 1u) << "the older engine's stream is not in a fresh library's list, or more is new";
    const std::string older_stream = streams.front();
    EXPECT_EQ(older_stream, engine_stream_client_name(older->engine_pid()));
    const std::vector<SourceOption> options = newer_mirror.get_output_devices();
    for (const SourceOption& o : options) EXPECT_EQ(o.label.find(older_stream), std::string::npos) << o.label;
    const auto cable = entry(options, kCable);
    ASSERT_TRUE(cable) << kCable << " is not offered to the newer engine";
    // The newer engine's choice, made while the older stream runs, resolves to the real speaker.
    newer_mirror.select_source(*cable);
    ::testing::internal::CaptureStdout();
    newer_mirror.startMirroring();
    const std::string beside_out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(newer_mirror.running()) << "the cable does not resolve into a mirror: " << beside_out;
    EXPECT_NE(beside_out.find(std::string("-> default speaker '") + kSpeaker + "'"), std::string::npos)
        << "the older engine's stream is '" << older_stream << "': " << beside_out;
    std::printf("[ measured ] the older engine's stream: '%s'; the newer engine's choice: %s", older_stream.c_str(),
                beside_out.c_str());
    newer_mirror.stopMirroring();

    // The older copy ends; the newer one mirrors, and the speaker carries the cable.
    older_mirror.reset();
    older.reset();
    newer_mirror.select_source(*cable);
    ::testing::internal::CaptureStdout();
    newer_mirror.startMirroring();
    const std::string newer_out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(newer_mirror.running()) << newer_out;
    EXPECT_NE(newer_out.find(std::string("-> default speaker '") + kSpeaker + "'"), std::string::npos) << newer_out;
    int takes = 0;
    std::vector<std::string> record = kRecord;
    record.insert(record.end(), {"--seconds", "1", "--name", "bv_two_engines_record"});
    judge_takes([&] { return record_take(record, (folder / ("take" + std::to_string(++takes) + ".wav")).string()); },
                tone_fault);
    newer_mirror.stopMirroring();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace brevanta::testing
