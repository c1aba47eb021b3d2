// Discovery and the mirror on the real audio library, against the private JACK server. The
// cables run before PortAudio starts: it lists JACK clients once, when it is initialised.
#include "audio/mirror_controller.h"
#include "audio/pairing.h"
#include "audio/portaudio_library.h"
#include "audio/qualification.h"
#include "support/jack_rig_process.h"
#include "support/recording_console.h"
#include "support/wav_analysis.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

// The cables of this suite: a 16-channel one, a mono one, and a playback end without a partner.
class Cables : public ::testing::Environment {
public:
    // GoogleTest runs this once, before the first test. A fatal failure in start() only leaves
    // start(), so the remaining cables are still launched, but GoogleTest then runs no tests at
    // all.
    void SetUp() override {
        start({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "16"});
        start({"cable", "--in", "Line Input 2", "--out", "Line Output 2", "--channels", "1"});
        // The two names share no common stem, so pairing finds no recording end for "Lonely In";
        // the discovery test expects it to be missing from the labels.
        start({"cable", "--in", "Lonely In", "--out", "Unrelated Return", "--channels", "2"});
    }
    // GoogleTest owns this environment object and deletes it at a time of its own, so the cable
    // processes are let go here, right after the last test.
    void TearDown() override { rigs_.clear(); }

private:
    void start(std::vector<std::string> args) {
        // Stored before the wait, so that a cable that fails to become ready is still held and
        // released by TearDown().
        rigs_.push_back(std::make_unique<RigProcess>(std::move(args)));
        ASSERT_TRUE(rigs_.back()->wait_ready()) << "a test cable did not start";
    }
    std::vector<std::unique_ptr<RigProcess>> rigs_;
};
// The variable exists for its initialiser: registration has to happen during static
// initialisation, before the tests are run. GoogleTest takes ownership, so nothing here deletes
// the object.
const auto* const kCables = ::testing::AddGlobalTestEnvironment(new Cables);

// Looks for an exact label and gives the first match, or nothing. The entry is returned by value
// because mirror() passes a temporary list that is gone after the call.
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
    // Any failure below then prints the full list of offered entries with their host APIs.
    SCOPED_TRACE(listed);

    // One cable shows up under two host APIs with different device names, hence two labels. The
    // last bracket is the playback end's channel count.
    const auto jack_cable = entry(options, "CABLE In 16ch (16ch)");
    const auto alsa_cable = entry(options, "CABLE In 16ch (Virtual Cable) (16ch)");
    const auto mono = entry(options, "Line Input 2 (1ch)");
    ASSERT_TRUE(jack_cable && alsa_cable && mono);
    for (const SourceOption& o : {*jack_cable, *alsa_cable, *mono}) {
        const std::optional<int> capture = _find_capture_for_output(portaudio_library(), o.index);
        ASSERT_TRUE(capture) << o.label;
        EXPECT_EQ(portaudio_library().device_info(*capture).hostapi, portaudio_library().device_info(o.index).hostapi) << o.label;
    }
    // The optional can be dereferenced directly because the loop above has asserted a partner for
    // this same index.
    EXPECT_EQ(portaudio_library().device_info(*_find_capture_for_output(portaudio_library(), jack_cable->index)).name, "CABLE Out 16ch");
    EXPECT_EQ(portaudio_library().device_info(*_find_capture_for_output(portaudio_library(), alsa_cable->index)).name, "CABLE Out 16ch (Virtual Cable)");

    // Default speakers and a playback end without a partner are never offered.
    for (const SourceOption& o : options) {
        const DeviceInfo device = portaudio_library().device_info(o.index);
        // Each host API has its own default output, so an entry is compared with the default of
        // its own host API, not with one global speaker.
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
    // The controller is given the console's address, so the console is declared first and
    // destroyed last.
    MirrorController controller{portaudio_library(), &console};

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bv-mirror-XXXXXX").string();
        // mkdtemp() overwrites the X characters in place, which is why the pattern is a writable
        // string and folder_ is set only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // JackNoStartServer makes the open fail when no server is running instead of launching
        // one. The client is used only to look up ports and their connections.
        client_ = jack_client_open("mirror_probe", JackNoStartServer, nullptr);
        ASSERT_NE(client_, nullptr);
    }
    // Also runs after a fatal failure in SetUp(), so client_ may still be null. The error_code
    // overload keeps a failed clean-up from throwing.
    void TearDown() override {
        controller.stopMirroring();
        if (client_) jack_client_close(client_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Can be called again while a mirror is running: the switching test does so without stopping
    // first. The assertions only leave this helper, so a caller carries on after a failure here.
    void mirror(const std::string& label) {
        const auto option = entry(controller.get_output_devices(), label);
        ASSERT_TRUE(option) << label << " is not offered";
        controller.select_source(*option);
        ::testing::internal::CaptureStdout();
        controller.startMirroring();
        // The capture has to be closed before the assertion below can return, otherwise standard
        // output would stay redirected into the next test.
        stdout_ = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(controller.running()) << stdout_;
    }

    // The ports that currently feed system:playback_<n>.
    std::vector<std::string> feeding_speaker(int n) {
        std::vector<std::string> names;
        jack_port_t* port = jack_port_by_name(client_, ("system:playback_" + std::to_string(n)).c_str());
        // JACK returns null when nothing is connected, so an unknown port and an unconnected one
        // both give an empty list. Otherwise the array ends with a null pointer and must be
        // released with jack_free().
        if (const char** found = port ? jack_port_get_all_connections(client_, port) : nullptr) {
            for (const char** p = found; *p; ++p) names.emplace_back(*p);
            jack_free(found);
        }
        return names;
    }

    WavData record(std::vector<std::string> args, double seconds = 1.0) {
        // The counter gives each take its own file, so a retry cannot read the recording of an
        // earlier attempt.
        const std::string path = (folder_ / ("take" + std::to_string(++takes_) + ".wav")).string();
        args.insert(args.begin(), "record");
        args.insert(args.end(), {"--seconds", std::to_string(seconds), "--wav", path});
        RigProcess recorder(args);
        // EXPECT is used because ASSERT cannot return from a function that yields a value; the
        // file is therefore read even when the recorder failed.
        EXPECT_TRUE(recorder.wait_ready());
        EXPECT_EQ(recorder.wait_exit(), 0);
        return read_wav(path);
    }

    // Judges a take without reporting a failure, so that record_tone() can retry. The tolerances,
    // 2 Hz and 0.5 dB, must stay equal to those in expect_tone(), or a take accepted here could
    // fail there. Only the second half is measured, which leaves out the start of the recording.
    static bool tone_matches(const WavData& take, double frequency, double level_dbfs) {
        if (take.channels.size() != 2) return false;
        for (const auto& channel : take.channels) {
            const std::vector<float> steady = tail(channel, take.frames() / 2);
            if (std::abs(dominant_frequency(steady, take.sample_rate) - frequency) > 2.0 ||
                std::abs(rms_dbfs(steady) - level_dbfs) > 0.5)
                return false;
        }
        return true;
    }

    // Records the speaker until a take carries the tone: a cycle the server misses under load
    // (the sanitizer builds, a busy machine) spoils a take, so up to three are made. The last
    // take is checked and returned.
    WavData record_tone(double frequency, double level_dbfs, double seconds = 1.0) {
        WavData take;
        for (int attempt = 0; attempt < 3; ++attempt) {
            take = record({"--from-system-playback"}, seconds);
            if (tone_matches(take, frequency, level_dbfs)) break;
        }
        expect_tone(take, frequency, level_dbfs);
        return take;
    }

    static void expect_tone(const WavData& take, double frequency, double level_dbfs) {
        ASSERT_EQ(take.channels.size(), 2u);
        for (size_t c = 0; c < 2; ++c) {
            SCOPED_TRACE(::testing::Message() << "speaker channel " << c + 1);
            const std::vector<float> steady = tail(take.channels[c], take.frames() / 2);
            EXPECT_NEAR(dominant_frequency(steady, take.sample_rate), frequency, 2.0);
            EXPECT_NEAR(rms_dbfs(steady), level_dbfs, 0.5);
        }
    }

    fs::path folder_;
    jack_client_t* client_ = nullptr;
    std::string stdout_;
    int takes_ = 0;
};

// 20 * log10(0.5 / sqrt(2)) = 20 * log10(0.3536) = -9.03.
constexpr double kHalfScaleSineDbfs = -9.03;  // RMS of a sine of amplitude 0.5

TEST_F(RealMirror, ToneIntoTheCableComesOutOfTheSpeaker) {
    RigProcess tone({"tone", "--to", "CABLE In 16ch", "--freq", "440", "--amp", "0.5"});
    ASSERT_TRUE(tone.wait_ready());
    mirror("CABLE In 16ch (16ch)");
    EXPECT_NE(stdout_.find("Capturing 'CABLE Out 16ch' (index "), std::string::npos) << stdout_;
    EXPECT_NE(stdout_.find("-> default speaker 'system' (index "), std::string::npos) << stdout_;
    // The cable has 16 channels, yet only two are captured.
    EXPECT_NE(stdout_.find("), 2->2 ch @ 48000 Hz"), std::string::npos) << stdout_;
    EXPECT_EQ(console.count("Mirroringing CABLE In 16ch (16ch) to system"), 1);
    ASSERT_FALSE(console.statuses().empty());
    EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
    record_tone(440, kHalfScaleSineDbfs);
}

// What leaves the cable and what reaches the speaker are the same samples in the same period:
// on the JACK host API the mirror adds no delay of its own.
TEST_F(RealMirror, SamplesArriveUnchangedWithoutAddedDelay) {
    // Noise rather than a sine: a periodic signal would also match itself when shifted by whole
    // periods, so a delay could go unnoticed.
    RigProcess noise({"tone", "--to", "CABLE In 16ch", "--noise", "7", "--amp", "0.5"});
    ASSERT_TRUE(noise.wait_ready());
    mirror("CABLE In 16ch (16ch)");
    // The mirror's own port names are not known in advance, so they are read from what feeds the
    // speaker and then recorded beside the cable's output.
    const std::vector<std::string> left = feeding_speaker(1), right = feeding_speaker(2);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    // A cycle the server misses under load breaks the sample-exact comparison: up to three takes.
    long left_lag = -1, right_lag = -1;
    // The lags start at -1 so that at least one take is made; the loop ends early once both are 0.
    for (int attempt = 0; attempt < 3 && (left_lag != 0 || right_lag != 0); ++attempt) {
        // All three ports go into one take, as channels 0, 1 and 2, because lags can only be
        // compared on a shared time line.
        const WavData take = record({"--from", "CABLE Out 16ch:out_1," + left[0] + "," + right[0]});
        ASSERT_EQ(take.channels.size(), 3u);
        // Silence would equal silence at lag 0, so the cable must be shown to carry a signal.
        EXPECT_GT(peak(take.channels[0]), 0.1);
        left_lag = exact_lag(take.channels[0], take.channels[1], 2048, 4096);
        right_lag = exact_lag(take.channels[0], take.channels[2], 2048, 4096);
    }
    EXPECT_EQ(left_lag, 0);
    EXPECT_EQ(right_lag, 0);
}

TEST_F(RealMirror, MonoCableIsSpreadToBothSpeakerChannels) {
    RigProcess tone({"tone", "--to", "Line Input 2", "--freq", "660", "--amp", "0.5"});
    ASSERT_TRUE(tone.wait_ready());
    mirror("Line Input 2 (1ch)");
    EXPECT_NE(stdout_.find("1->2 ch @ 48000 Hz"), std::string::npos) << stdout_;
    const WavData take = record_tone(660, kHalfScaleSineDbfs);
    // Compares the samples for exact equality: both sides must be copies of the one captured
    // channel, not merely equally loud.
    EXPECT_EQ(tail(take.channels[0], take.frames() / 2), tail(take.channels[1], take.frames() / 2));
}

TEST_F(RealMirror, ChoosingAnotherCableSwitchesTheSoundAndStopEndsIt) {
    RigProcess a({"tone", "--to", "CABLE In 16ch", "--freq", "440", "--amp", "0.5", "--name", "tone_a"});
    // Both tones keep playing throughout. This one is the quieter, so if the first cable were
    // still routed after the switch, its louder 440 Hz would dominate and the 880 Hz check would
    // fail.
    RigProcess b({"tone", "--to", "Line Input 2", "--freq", "880", "--amp", "0.25", "--name", "tone_b"});
    ASSERT_TRUE(a.wait_ready());
    ASSERT_TRUE(b.wait_ready());
    mirror("CABLE In 16ch (16ch)");
    record_tone(440, kHalfScaleSineDbfs);
    mirror("Line Input 2 (1ch)");
    // Half the amplitude is 20 * log10(0.5) = -6.02 dB, so about -15.05 dBFS is expected.
    record_tone(880, kHalfScaleSineDbfs - 6.02);

    controller.stopMirroring();
    EXPECT_FALSE(controller.running());
    // Looks at the connections themselves, since a silent recording would not show that the
    // mirror's ports are gone.
    EXPECT_TRUE(feeding_speaker(1).empty());
    EXPECT_TRUE(feeding_speaker(2).empty());
}

// The same cable seen through ALSA's jack PCMs reaches the speaker through the ALSA default.
TEST_F(RealMirror, CableThroughTheAlsaHostApiAlsoMirrors) {
    // The tone enters through the cable's JACK name, while the mirror below is chosen by its ALSA
    // label.
    RigProcess tone({"tone", "--to", "CABLE In 16ch", "--freq", "330", "--amp", "0.5"});
    ASSERT_TRUE(tone.wait_ready());
    mirror("CABLE In 16ch (Virtual Cable) (16ch)");
    EXPECT_NE(stdout_.find("Capturing 'CABLE Out 16ch (Virtual Cable)'"), std::string::npos) << stdout_;
    // A single, longer take, of which the last 0.75 s are analysed. Only the pitch of the first
    // channel is checked on this route, not level or delay.
    const WavData take = record({"--from-system-playback"}, 1.5);
    ASSERT_EQ(take.channels.size(), 2u);
    EXPECT_NEAR(dominant_frequency(tail(take.channels[0], take.frames() / 2), take.sample_rate), 330, 2.0);
}

}  // namespace
}  // namespace brevanta::testing
