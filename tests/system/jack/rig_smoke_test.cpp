// The rig itself: the cable's ports, what passes through it, and the speaker recorder.
// Runs against the private server started by the jack_server fixture.

#include "support/jack_rig_process.h"
#include "support/takes.h"
#include "support/wav_analysis.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

// A plain client of our own to look at the graph.
class JackRig : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp early and skips the test body, but TearDown still runs, so
    // the members must be valid to clean up at every point of this method.
    void SetUp() override {
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        ASSERT_TRUE(server != nullptr && *server) << "JACK_DEFAULT_SERVER must name the test server";
        // JackNoStartServer keeps the open from launching a server of its own, so an absent test
        // server shows up as a null client.
        client_ = jack_client_open("rig_smoke_probe", JackNoStartServer, nullptr);
        ASSERT_NE(client_, nullptr) << "the JACK server '" << server << "' does not answer";
        // mkdtemp overwrites the X's in place, which is why it gets a mutable string. folder_ is
        // assigned after that succeeds; if it fails, folder_ stays empty and TearDown removes
        // nothing.
        std::string pattern = (fs::temp_directory_path() / "bv-rig-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // The client is null when SetUp stopped before or at the open.
        if (client_) jack_client_close(client_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The pattern is a regular expression matched against full "client:port" names. JACK returns
    // null when nothing matches, which gives an empty vector here; otherwise the array ends with a
    // null pointer and must be released with jack_free, after its names are copied.
    std::vector<std::string> ports(const std::string& pattern, unsigned long flags) const {
        std::vector<std::string> names;
        if (const char** found = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags)) {
            for (const char** p = found; *p; ++p) names.emplace_back(*p);
            jack_free(found);
        }
        return names;
    }

    // Records from the given ports (or the speaker) into `file`: the take and the server's xruns.
    Take record(const std::vector<std::string>& args, const std::string& file) {
        return record_take(args, (folder_ / file).string());
    }

    jack_client_t* client_ = nullptr;
    fs::path folder_;
};

// Numbering starts at 1, as the rig's ports do: a prefix of "Line Input 2:in_" with count 1 gives
// "Line Input 2:in_1".
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) names.push_back(prefix + std::to_string(k));
    return names;
}

TEST_F(JackRig, CableClientsHaveNumberedPortsInBothDirections) {
    struct Case {
        const char* in;
        const char* out;
        int channels;
    };
    for (const Case c : {Case{"CABLE In 16ch", "CABLE Out 16ch", 16}, Case{"Line Input 2", "Line Output 2", 1}}) {
        SCOPED_TRACE(c.in);
        RigProcess cable({"cable", "--in", c.in, "--out", c.out, "--channels", std::to_string(c.channels)});
        ASSERT_TRUE(cable.wait_ready());
        // Sorted by jack_get_ports' own order would put in_10 before in_2; compare as sets.
        auto in_ports = ports(std::string("^") + c.in + ":", JackPortIsInput);
        // The caret and the colon pin the whole client name, so a client whose name merely
        // contains this one does not match.
        auto out_ports = ports(std::string("^") + c.out + ":", JackPortIsOutput);
        auto expected_in = numbered(std::string(c.in) + ":in_", c.channels);
        auto expected_out = numbered(std::string(c.out) + ":out_", c.channels);
        // Both sides get the same text order (in_1, in_10 to in_16, then in_2), so the vector
        // comparison also catches a missing, extra or repeated port.
        std::sort(in_ports.begin(), in_ports.end());
        std::sort(out_ports.begin(), out_ports.end());
        std::sort(expected_in.begin(), expected_in.end());
        std::sort(expected_out.begin(), expected_out.end());
        EXPECT_EQ(in_ports, expected_in);
        EXPECT_EQ(out_ports, expected_out);
        // The two ends are separate clients with one direction each: the in end offers no outputs
        // and the out end no inputs.
        EXPECT_TRUE(ports(std::string("^") + c.in + ":", JackPortIsOutput).empty());
        EXPECT_TRUE(ports(std::string("^") + c.out + ":", JackPortIsInput).empty());
        EXPECT_EQ(cable.stop(), 0);
    }
}

TEST_F(JackRig, ToneComesOutOfTheCableAtItsFrequencyAndLevel) {
    RigProcess cable({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "16"});
    ASSERT_TRUE(cable.wait_ready());
    // Channel k carries 440 + 110 (k-1) Hz, so a swapped channel would show.
    RigProcess tone({"tone", "--to", "CABLE In 16ch", "--freq", "440", "--freq-step", "110", "--amp", "0.5",
                     "--channels", "16"});
    ASSERT_TRUE(tone.wait_ready());

    // The RMS of a sine is its amplitude divided by the square root of 2.
    const double expected_db = 20.0 * std::log10(0.5 / std::numbers::sqrt2);  // -9.03 dBFS
    // In the order of the --from list below: ports 1, 2 and 16, the last at 440 + 15 * 110 = 2090
    // Hz.
    const double frequencies[] = {440.0, 550.0, 440.0 + 15 * 110.0};
    const Take take = judge_takes(
        [&] { return record({"--from", "CABLE Out 16ch:out_1,CABLE Out 16ch:out_2,CABLE Out 16ch:out_16", "--seconds", "1"},
                            "cable.wav"); },
        [&](const WavData& wav) {
            std::ostringstream wrong;
            // Checked before the loop indexes three channels. The explicit std::string gives both
            // returns of the lambda the same type.
            if (wav.channels.size() != 3) return std::string("the take does not have 3 channels");
            for (std::size_t c = 0; c < 3; ++c) {
                const double frequency = dominant_frequency(wav.channels[c], wav.sample_rate);
                const double level = rms_dbfs(wav.channels[c]);
                // The 1 Hz tolerance is far below the 110 Hz step, so a neighbouring channel's
                // tone cannot pass.
                if (std::abs(frequency - frequencies[c]) > 1.0 || std::abs(level - expected_db) > 0.2)
                    wrong << "channel " << c << ": " << frequency << " Hz at " << level << " dBFS; ";
            }
            // Empty text means the take is good.
            return wrong.str();
        });
    EXPECT_EQ(take.wav.sample_rate, static_cast<int>(jack_get_sample_rate(client_)));
    // One second of recording holds as many frames as the sample rate, give or take one.
    EXPECT_NEAR(static_cast<double>(take.wav.frames()), take.wav.sample_rate, 1.0);
}

TEST_F(JackRig, CableDelaysByExactlyOnePeriod) {
    RigProcess cable({"cable", "--in", "Line Input 2", "--out", "Line Output 2", "--channels", "1"});
    ASSERT_TRUE(cable.wait_ready());
    // Noise, because a sine repeats itself and would also match at delays that are off by whole
    // cycles.
    RigProcess tone({"tone", "--to", "Line Input 2", "--noise", "1234", "--amp", "0.8", "--channels", "1"});
    ASSERT_TRUE(tone.wait_ready());

    // Both ports are read in the same cycle, so the file shows the cable's own delay: every frame
    // of the take repeats the one sent exactly one period earlier.
    const long period = static_cast<long>(jack_get_buffer_size(client_));
    judge_takes([&] { return record({"--from", "bv_tone:out_1,Line Output 2:out_1", "--seconds", "0.5"}, "delay.wav"); },
                [&](const WavData& wav) {
                    if (wav.channels.size() != 2) return std::string("the take does not have 2 channels");
                    // Silence would equal itself at any delay, so a quiet take is refused before
                    // the comparison.
                    if (rms_dbfs(wav.channels[0]) < -10.0) return std::string("the tone is too quiet");
                    // Channel 0 is what was sent, channel 1 what the cable put out. With a period
                    // of 256 frames, say, frame 256 of channel 1 has to repeat frame 0 of channel
                    // 0.
                    return compare_delayed(wav.channels[0], wav.channels[1], period);
                });
}

// A client of another process leaves in the moment the cable's first client opens, as the ALSA
// jack PCMs' clients of a fresh audio engine do: libjack then keeps the departed client's
// wake-up futex under the refnum that the cable's second client is given next. The cable still
// carries its input to its out end, sample for sample one period later.
TEST_F(JackRig, CableRunsWhenAClientLeavesAsItOpens) {
    jack_client_t* leaver = jack_client_open("rig_leaver", JackNoStartServer, nullptr);
    ASSERT_NE(leaver, nullptr);
    // Static, because the callback is a lambda without captures passed as a C function pointer;
    // atomic, because JACK calls it on another thread. It is cleared below since a static keeps
    // its value if the test is repeated in one process.
    static std::atomic<bool> cable_heard;
    cable_heard = false;
    // Set before jack_activate, as JACK requires of callbacks.
    jack_set_client_registration_callback(
        leaver, [](const char* name, int registered, void*) {
            if (registered && std::string(name) == "Line Input 2") cable_heard = true;
        },
        nullptr);
    ASSERT_EQ(jack_activate(leaver), 0);
    RigProcess cable({"cable", "--in", "Line Input 2", "--out", "Line Output 2", "--channels", "1"});
    // The server tells the clients there of a new one while it opens it: leave at once.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !cable_heard && std::chrono::steady_clock::now() < end;) {
        // Yielding instead of sleeping keeps the gap between the notice and the close short; the
        // ten-second limit ends the wait if no notice comes.
        std::this_thread::yield();
    }
    // Closed before the check, so the client is gone even when the check fails, and before
    // wait_ready, so that it leaves while the cable is still starting.
    jack_client_close(leaver);
    ASSERT_TRUE(cable_heard) << "the server did not say that the cable's client opened";
    ASSERT_TRUE(cable.wait_ready());
    RigProcess tone({"tone", "--to", "Line Input 2", "--noise", "99", "--amp", "0.8", "--channels", "1"});
    ASSERT_TRUE(tone.wait_ready());
    const long period = static_cast<long>(jack_get_buffer_size(client_));
    judge_takes([&] { return record({"--from", "bv_tone:out_1,Line Output 2:out_1", "--seconds", "0.5"}, "leaver.wav"); },
                [&](const WavData& wav) {
                    if (wav.channels.size() != 2) return std::string("the take does not have 2 channels");
                    if (rms_dbfs(wav.channels[0]) < -10.0) return std::string("the tone is too quiet");
                    return compare_delayed(wav.channels[0], wav.channels[1], period);
                });
}

TEST_F(JackRig, SpeakerRecorderFollowsSourcesThatConnectLater) {
    const std::string path = (folder_ / "speaker.wav").string();
    RigProcess recorder({"record", "--from-system-playback", "--seconds", "1.5", "--wav", path});
    ASSERT_TRUE(recorder.wait_ready());
    // The source appears only after the recorder started listening.
    RigProcess tone({"tone", "--to", "system", "--freq", "1000", "--freq-step", "500", "--amp", "0.25"});
    ASSERT_TRUE(tone.wait_ready());
    // The recorder must have exited before its file is read.
    ASSERT_EQ(recorder.wait_exit(), 0);

    const auto wav = read_wav(path);
    ASSERT_EQ(wav.channels.size(), 2u);
    // About -15.05 dBFS for an amplitude of 0.25.
    const double expected_db = 20.0 * std::log10(0.25 / std::numbers::sqrt2);
    const double frequencies[] = {1000.0, 1500.0};
    for (std::size_t c = 0; c < 2; ++c) {
        // A third of the 1.5 s take, about half a second from its end, leaves out the silence
        // before the tone connected, which would lower the measured level.
        const auto steady = tail(wav.channels[c], wav.frames() / 3);
        EXPECT_NEAR(dominant_frequency(steady, wav.sample_rate), frequencies[c], 1.0) << "channel " << c;
        EXPECT_NEAR(rms_dbfs(steady), expected_db, 0.2) << "channel " << c;
    }
}

// The test ALSA configuration (ALSA_CONFIG_PATH) as PortAudio's ALSA host API sees it.
TEST_F(JackRig, AlsaHostApiListsTheCableAndTheSpeaker) {
    // The cable must be up before Pa_Initialize, because PortAudio builds its device list there.
    RigProcess cable({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "16"});
    ASSERT_TRUE(cable.wait_ready());
    ASSERT_EQ(Pa_Initialize(), paNoError);
    const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    ASSERT_GE(alsa, 0);
    struct Expected {
        const char* name;
        int inputs;
        int outputs;
    };
    const Expected expected[] = {
        {"CABLE In 16ch (Virtual Cable)", 0, 16},
        {"CABLE Out 16ch (Virtual Cable)", 16, 0},
        {"default", 2, 2},
    };
    std::vector<std::string> listed;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // Device indices run across all host APIs, so the other APIs' devices are skipped.
        if (info->hostApi != alsa) continue;
        listed.emplace_back(info->name);
        for (const auto& e : expected) {
            // An unexpected device passes through this loop unchecked but stays in `listed`, where
            // the comparison below fails on it.
            if (listed.back() != e.name) continue;
            EXPECT_EQ(info->maxInputChannels, e.inputs) << e.name;
            EXPECT_EQ(info->maxOutputChannels, e.outputs) << e.name;
            EXPECT_EQ(info->defaultSampleRate, 48000.0) << e.name;
        }
    }
    // Vector equality also fixes the order of the devices and allows no extras.
    EXPECT_EQ(listed, (std::vector<std::string>{expected[0].name, expected[1].name, expected[2].name}));
    const PaDeviceIndex speaker = Pa_GetHostApiInfo(alsa)->defaultOutputDevice;
    // With no default device the index is paNoDevice, which is negative and must not be looked up.
    ASSERT_GE(speaker, 0);
    EXPECT_STREQ(Pa_GetDeviceInfo(speaker)->name, "default");
    Pa_Terminate();
}

// Checks the measuring helpers on computed sines with known answers, without the fixture or any
// JACK client.
TEST(WavAnalysis, MeasuresSyntheticSignals) {
    struct Case {
        double frequency;
        double amplitude;
    };
    const int rate = 48000;
    for (const Case c : {Case{50.0, 1.0}, Case{440.0, 0.5}, Case{997.0, 0.1}, Case{15000.0, 0.01}}) {
        // One second of samples holds a whole number of cycles at these frequencies, so the RMS
        // has no error from a cut-off cycle.
        std::vector<float> samples(rate);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(c.amplitude * std::sin(2.0 * std::numbers::pi * c.frequency * i / rate));
        const std::string bytes = float_wav_bytes(rate, 1, samples.data(), samples.size());
        // The process id keeps test processes running at the same time from sharing a file.
        const fs::path path = fs::temp_directory_path() / ("bv-wav-" + std::to_string(getpid()) + ".wav");
        write_float_wav(path.string(), rate, 1, samples.data(), samples.size());
        const auto wav = read_wav(path.string());
        // Removed before the assertions, so a failing one leaves no file behind.
        fs::remove(path);
        ASSERT_EQ(wav.channels.size(), 1u);
        // Exact equality is intended: the samples must come back from the float file without
        // rounding.
        EXPECT_EQ(wav.channels[0], samples);
        EXPECT_NEAR(dominant_frequency(samples, rate), c.frequency, 0.2) << c.frequency;
        // The expected levels run from -3.01 dBFS at amplitude 1.0 to -43.01 dBFS at 0.01.
        EXPECT_NEAR(rms_dbfs(samples), 20.0 * std::log10(c.amplitude / std::numbers::sqrt2), 0.01) << c.frequency;
        // A pure sine has all its energy at its own frequency, so the level there must agree with
        // the overall RMS.
        EXPECT_NEAR(tone_level_dbfs(samples, rate, c.frequency), rms_dbfs(samples), 0.1) << c.frequency;
    }
}

}  // namespace
}  // namespace brevanta::testing
