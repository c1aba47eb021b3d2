// Discovery and the mirror on the real audio library, against the private JACK server. The
// cables run before PortAudio starts: it lists JACK clients once, when it is initialised.
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "engine/pairing.h"
#include "engine/portaudio_library.h"
#include "engine/source_list.h"
#include "support/jack_rig_process.h"
#include "support/recording_console.h"
#include "support/takes.h"
#include "support/wav_analysis.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

// The cables of this suite: a 16-channel one, a mono one, and a playback end without a partner.
class Cables : public ::testing::Environment {
public:
    void SetUp() override {
        start({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "16"});
        start({"cable", "--in", "Line Input 2", "--out", "Line Output 2", "--channels", "1"});
        start({"cable", "--in", "Lonely In", "--out", "Unrelated Return", "--channels", "2"});
    }
    void TearDown() override { rigs_.clear(); }

private:
    // Not ASSERT: a fatal failure here would have GoogleTest report every case as skipped (and
    // CTest count them so); the cases run instead and fail on the missing cable.
    void start(std::vector<std::string> args) {
        rigs_.push_back(std::make_unique<RigProcess>(std::move(args)));
        EXPECT_TRUE(rigs_.back()->wait_ready()) << "a test cable did not start";
    }
    std::vector<std::unique_ptr<RigProcess>> rigs_;
};
const auto* const kCables = ::testing::AddGlobalTestEnvironment(new Cables);

std::optional<SourceOption> entry(const std::vector<SourceOption>& options, const std::string& label) {
    const auto it = std::find_if(options.begin(), options.end(), [&](const SourceOption& o) { return o.label == label; });
    if (it == options.end()) return std::nullopt;
    return *it;
}

std::string host_name_of(int device) { return portaudio_library().host_api_info(portaudio_library().device_info(device).hostapi).name; }

TEST(RealDiscovery, OffersEachCablePairedWithinItsOwnHostApi) {
    RecordingConsole console;
    const std::vector<SourceOption> options = get_output_devices(portaudio_library(), console);
    std::string listed;
    for (const SourceOption& o : options) listed += o.label + " [" + host_name_of(o.index) + "]\n";
    SCOPED_TRACE(listed);

    const auto jack_cable = entry(options, "CABLE In 16ch (16ch)");
    const auto alsa_cable = entry(options, "CABLE In 16ch (Virtual Cable) (16ch)");
    const auto mono = entry(options, "Line Input 2 (1ch)");
    ASSERT_TRUE(jack_cable && alsa_cable && mono);
    for (const SourceOption& o : {*jack_cable, *alsa_cable, *mono}) {
        const std::optional<int> capture = _find_capture_for_output(portaudio_library(), o.index);
        ASSERT_TRUE(capture) << o.label;
        EXPECT_EQ(portaudio_library().device_info(*capture).hostapi, portaudio_library().device_info(o.index).hostapi) << o.label;
    }
    EXPECT_EQ(portaudio_library().device_info(*_find_capture_for_output(portaudio_library(), jack_cable->index)).name, "CABLE Out 16ch");
    EXPECT_EQ(portaudio_library().device_info(*_find_capture_for_output(portaudio_library(), alsa_cable->index)).name, "CABLE Out 16ch (Virtual Cable)");

    // Default speakers and a playback end without a partner are never offered.
    for (const SourceOption& o : options) {
        const DeviceInfo device = portaudio_library().device_info(o.index);
        EXPECT_NE(portaudio_library().host_api_info(device.hostapi).default_output_device, o.index) << o.label;
        EXPECT_EQ(o.label.find("Lonely In"), std::string::npos);
    }
    EXPECT_TRUE(std::is_sorted(options.begin(), options.end(),
                               [](const SourceOption& a, const SourceOption& b) { return a.index < b.index; }));
    EXPECT_TRUE(console.lines().empty());
}

// Mirrors chosen entries and records what reaches the speaker ("system" on the JACK host API).
class RealMirror : public ::testing::Test {
protected:
    RecordingConsole console;
    LocalMirrorHost host{portaudio_library()};
    MirrorController controller{host, &console};

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bv-mirror-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        client_ = jack_client_open("mirror_probe", JackNoStartServer, nullptr);
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        controller.stopMirroring();
        if (client_) jack_client_close(client_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void mirror(const std::string& label) {
        const auto option = entry(controller.get_output_devices(), label);
        ASSERT_TRUE(option) << label << " is not offered";
        controller.select_source(*option);
        ::testing::internal::CaptureStdout();
        controller.startMirroring();
        stdout_ = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(controller.running()) << stdout_;
    }

    // The ports that currently feed system:playback_<n>.
    std::vector<std::string> feeding_speaker(int n) {
        std::vector<std::string> names;
        jack_port_t* port = jack_port_by_name(client_, ("system:playback_" + std::to_string(n)).c_str());
        if (const char** found = port ? jack_port_get_all_connections(client_, port) : nullptr) {
            for (const char** p = found; *p; ++p) names.emplace_back(*p);
            jack_free(found);
        }
        return names;
    }

    // One take of `seconds` from the given ports (or the speaker, --from-system-playback).
    Take record(std::vector<std::string> args, double seconds = 1.0) {
        args.insert(args.end(), {"--seconds", std::to_string(seconds)});
        return record_take(args, (folder_ / ("take" + std::to_string(++takes_) + ".wav")).string());
    }

    // Records the speaker and judges each channel: channel c must carry `frequencies[c]` at
    // `level_dbfs`, and the other channel's frequency (when it differs) at least 40 dB lower, so
    // a swapped or duplicated channel fails. From the take's frame `from_fraction * frames` on.
    Take record_tone(std::vector<double> frequencies, double level_dbfs, double seconds = 1.0,
                     double from_fraction = 0.0) {
        return judge_takes([&] { return record({"--from-system-playback"}, seconds); },
                           [&](const WavData& take) { return tone_fault(take, frequencies, level_dbfs, from_fraction); });
    }

    static std::string tone_fault(const WavData& take, const std::vector<double>& frequencies, double level_dbfs,
                                  double from_fraction) {
        if (take.channels.size() != frequencies.size()) return "the take has " + std::to_string(take.channels.size()) + " channels";
        std::ostringstream wrong;
        for (std::size_t c = 0; c < frequencies.size(); ++c) {
            const auto& all = take.channels[c];
            const std::vector<float> part(all.begin() + static_cast<std::ptrdiff_t>(from_fraction * all.size()), all.end());
            const double frequency = dominant_frequency(part, take.sample_rate);
            const double level = rms_dbfs(part);
            if (std::abs(frequency - frequencies[c]) > 2.0 || std::abs(level - level_dbfs) > 0.5)
                wrong << "speaker channel " << c + 1 << " carries " << frequency << " Hz at " << level << " dBFS, not "
                      << frequencies[c] << " Hz at " << level_dbfs << " dBFS; ";
            for (std::size_t other = 0; other < frequencies.size(); ++other) {
                if (frequencies[other] == frequencies[c]) continue;
                const double leak = tone_level_dbfs(part, take.sample_rate, frequencies[other]);
                if (leak > level_dbfs - 40.0)
                    wrong << "speaker channel " << c + 1 << " also carries channel " << other + 1 << "'s "
                          << frequencies[other] << " Hz at " << leak << " dBFS; ";
            }
        }
        return wrong.str();
    }

    fs::path folder_;
    jack_client_t* client_ = nullptr;
    std::string stdout_;
    int takes_ = 0;
};

constexpr double kHalfScaleSineDbfs = -9.03;  // RMS of a sine of amplitude 0.5

// The cable's channel k carries 440 + 220 (k - 1) Hz: left and right differ.
TEST_F(RealMirror, ToneIntoTheCableComesOutOfTheSpeaker) {
    RigProcess tone({"tone", "--to", "CABLE In 16ch", "--freq", "440", "--freq-step", "220", "--amp", "0.5"});
    ASSERT_TRUE(tone.wait_ready());
    mirror("CABLE In 16ch (16ch)");
    EXPECT_NE(stdout_.find("Capturing 'CABLE Out 16ch' (index "), std::string::npos) << stdout_;
    EXPECT_NE(stdout_.find("-> default speaker 'system' (index "), std::string::npos) << stdout_;
    EXPECT_NE(stdout_.find("), 2->2 ch @ 48000 Hz"), std::string::npos) << stdout_;
    EXPECT_EQ(console.count("Mirroringing CABLE In 16ch (16ch) to system"), 1);
    ASSERT_FALSE(console.statuses().empty());
    EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
    record_tone({440, 660}, kHalfScaleSineDbfs);
}

// What leaves the cable and what reaches the speaker are the same samples in the same period,
// each on its own channel: on the JACK host API the mirror adds no delay of its own. Every
// channel of the cable carries noise of its own, so a swapped or duplicated channel shows.
TEST_F(RealMirror, SamplesArriveUnchangedWithoutAddedDelay) {
    RigProcess noise({"tone", "--to", "CABLE In 16ch", "--noise", "7", "--amp", "0.5"});
    ASSERT_TRUE(noise.wait_ready());
    mirror("CABLE In 16ch (16ch)");
    const std::vector<std::string> left = feeding_speaker(1), right = feeding_speaker(2);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    judge_takes(
        [&] { return record({"--from", "CABLE Out 16ch:out_1,CABLE Out 16ch:out_2," + left[0] + "," + right[0]}); },
        [](const WavData& take) -> std::string {
            if (take.channels.size() != 4) return "the take has " + std::to_string(take.channels.size()) + " channels";
            if (peak(take.channels[0]) < 0.1 || peak(take.channels[1]) < 0.1) return "the cable carries no signal";
            if (take.channels[0] == take.channels[1]) return "the cable's two channels carry the same signal";
            return speaker_repeats_cable(take);
        });
}

TEST_F(RealMirror, MonoCableIsSpreadToBothSpeakerChannels) {
    RigProcess tone({"tone", "--to", "Line Input 2", "--freq", "660", "--amp", "0.5"});
    ASSERT_TRUE(tone.wait_ready());
    mirror("Line Input 2 (1ch)");
    EXPECT_NE(stdout_.find("1->2 ch @ 48000 Hz"), std::string::npos) << stdout_;
    const Take take = record_tone({660, 660}, kHalfScaleSineDbfs);
    ASSERT_EQ(take.wav.channels.size(), 2u);
    EXPECT_EQ(take.wav.channels[0], take.wav.channels[1]);
}

TEST_F(RealMirror, ChoosingAnotherCableSwitchesTheSoundAndStopEndsIt) {
    RigProcess a({"tone", "--to", "CABLE In 16ch", "--freq", "440", "--freq-step", "220", "--amp", "0.5", "--name",
                  "tone_a"});
    RigProcess b({"tone", "--to", "Line Input 2", "--freq", "880", "--amp", "0.25", "--name", "tone_b"});
    ASSERT_TRUE(a.wait_ready());
    ASSERT_TRUE(b.wait_ready());
    mirror("CABLE In 16ch (16ch)");
    record_tone({440, 660}, kHalfScaleSineDbfs);
    mirror("Line Input 2 (1ch)");
    record_tone({880, 880}, kHalfScaleSineDbfs - 6.02);

    controller.stopMirroring();
    EXPECT_FALSE(controller.running());
    EXPECT_TRUE(feeding_speaker(1).empty());
    EXPECT_TRUE(feeding_speaker(2).empty());
}

// The same cable seen through ALSA's jack PCMs reaches the speaker through the ALSA default, each
// channel on its own (330 Hz left, 550 Hz right). The ALSA path plays silence until its
// buffers have filled once, so the second half of the take is judged.
TEST_F(RealMirror, CableThroughTheAlsaHostApiAlsoMirrors) {
    RigProcess tone({"tone", "--to", "CABLE In 16ch", "--freq", "330", "--freq-step", "220", "--amp", "0.5"});
    ASSERT_TRUE(tone.wait_ready());
    mirror("CABLE In 16ch (Virtual Cable) (16ch)");
    EXPECT_NE(stdout_.find("Capturing 'CABLE Out 16ch (Virtual Cable)'"), std::string::npos) << stdout_;
    record_tone({330, 550}, kHalfScaleSineDbfs, 1.5, 0.5);
}

}  // namespace
}  // namespace brevanta::testing
