// Sound through the Windows program's mirror engine: the plan, the stream and the callback as the
// program runs them, through PortAudio's WASAPI host API, into a real sound server.
//
// Under Wine, scripts/test-windows.sh starts a private PipeWire session with pipewire-pulse for
// Wine's PulseAudio driver (tests/support/pipewire_session.sh, "windows"): two sinks, Speaker-A
// and Speaker-B (the default), and an eight-channel cable whose playback end is "CABLE In 16ch
// (Virtual Cable)" and whose recording end is "CABLE Out 16ch (Virtual Cable)". The test plays
// 440 Hz on the cable's front left and 660 Hz on its front right, mirrors the recording end to
// the default output, and records both sinks' monitors through WASAPI.
#include "common/device_catalogue.h"
#include "engine/mirror_plan.h"
#include "engine/mirror_stream.h"
#include "engine/portaudio_library.h"
#include "engine/wasapi_settings.h"
#include "wav_analysis.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevanta {
namespace {

constexpr const char* kCablePlayback = "CABLE In 16ch (Virtual Cable)";
constexpr const char* kCableRecording = "CABLE Out 16ch (Virtual Cable)";
constexpr const char* kDefaultMonitor = "Monitor of Speaker-B";
constexpr const char* kOtherMonitor = "Monitor of Speaker-A";
constexpr double kAmplitude = 0.5;
constexpr double kLeftTone = 440.0;
constexpr double kRightTone = 660.0;

int wasapi() {
    (void)portaudio_library().device_count();  // initialised
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
        if (Pa_GetHostApiInfo(i)->type == paWASAPI) return i;
    }
    return -1;
}

std::string wasapi_devices() {
    std::string text;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (Pa_GetHostApiInfo(d->hostApi)->type != paWASAPI) continue;
        text += "\n  '" + std::string(d->name) + "' in " + std::to_string(d->maxInputChannels) + " out " +
                std::to_string(d->maxOutputChannels);
    }
    return text;
}

// The WASAPI device of that name with that direction, as the library reports it.
std::optional<DeviceInfo> wasapi_device(const std::string& name, bool input) {
    const int host = wasapi();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (d->hostApi != host || name != d->name) continue;
        if ((input ? d->maxInputChannels : d->maxOutputChannels) > 0) return portaudio_library().device_info(i);
    }
    return std::nullopt;
}

PaStreamParameters parameters(const DeviceInfo& device, int channels, bool input) {
    PaStreamParameters p{};
    p.device = device.index;
    p.channelCount = channels;
    p.sampleFormat = paFloat32;
    // The test's own streams take the long buffers: their gaps are not what is measured.
    p.suggestedLatency = input ? device.input_latency.high : device.output_latency.high;
    p.hostApiSpecificStreamInfo = wasapi_auto_convert_settings();
    return p;
}

// One of the test's own streams at 48 kHz, opened and started at once, stopped and closed at the
// end; error() says why it does not run. Its owner declares it after what the callback uses.
class TestStream {
public:
    TestStream(const PaStreamParameters* in, const PaStreamParameters* out, PaStreamCallback* callback, void* user) {
        error_ = Pa_OpenStream(&stream_, in, out, 48000, paFramesPerBufferUnspecified, paNoFlag, callback, user);
        if (error_ == paNoError) error_ = Pa_StartStream(stream_);
    }
    ~TestStream() {
        if (!stream_) return;
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }
    TestStream(const TestStream&) = delete;
    TestStream& operator=(const TestStream&) = delete;
    PaError error() const { return error_; }

private:
    PaStream* stream_ = nullptr;
    PaError error_ = paNoError;
};

// Plays the two tones into every front pair of an output device, silence on its other channels.
class TonePlayer {
public:
    TonePlayer(const DeviceInfo& device, int channels)
        : channels_(channels),
          out_(parameters(device, channels, false)),
          stream_(nullptr, &out_, &TonePlayer::play, this) {}
    PaError error() const { return stream_.error(); }

private:
    static int play(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<TonePlayer*>(user);
        auto* out = static_cast<float*>(output);
        for (unsigned long f = 0; f < frames; ++f, ++self->frame_) {
            const double t = static_cast<double>(self->frame_) / 48000.0;
            for (int c = 0; c < self->channels_; ++c) out[f * self->channels_ + c] = 0.0f;
            out[f * self->channels_] = static_cast<float>(kAmplitude * std::sin(2 * std::numbers::pi * kLeftTone * t));
            out[f * self->channels_ + 1] =
                static_cast<float>(kAmplitude * std::sin(2 * std::numbers::pi * kRightTone * t));
        }
        return paContinue;
    }

    int channels_;
    long long frame_ = 0;
    PaStreamParameters out_;
    TestStream stream_;
};

// Records two channels of an input device into memory, up to two minutes.
class Recorder {
public:
    explicit Recorder(const DeviceInfo& device)
        : samples_(2 * 48000 * 120), in_(parameters(device, 2, true)), stream_(&in_, nullptr, &Recorder::take, this) {}
    PaError error() const { return stream_.error(); }
    std::size_t frames() const { return frames_.load(); }

    // Waits until the recording holds frame `end`; false at the deadline.
    bool reach(std::size_t end, std::chrono::seconds deadline = std::chrono::seconds(20)) const {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (frames() < end) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // One channel of frames [begin, end).
    std::vector<float> channel(int c, std::size_t begin, std::size_t end) const {
        std::vector<float> out;
        for (std::size_t f = begin; f < end; ++f) out.push_back(samples_[2 * f + static_cast<std::size_t>(c)]);
        return out;
    }

private:
    static int take(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<Recorder*>(user);
        const auto* in = static_cast<const float*>(input);
        const std::size_t at = self->frames_.load();
        const std::size_t room = self->samples_.size() / 2 - at;
        const std::size_t n = std::min<std::size_t>(frames, room);
        for (std::size_t i = 0; i < 2 * n; ++i) self->samples_[2 * at + i] = in ? in[i] : 0.0f;
        self->frames_.store(at + n);
        return paContinue;
    }

    std::vector<float> samples_;
    std::atomic<std::size_t> frames_{0};
    PaStreamParameters in_;
    TestStream stream_;
};

struct Levels {
    double left_own, left_other, right_own, right_other;  // dBFS of each tone in each channel
    double other_sink;                                      // the other sink's louder channel, RMS dBFS
    int short_windows;                                      // windows with a gap
};

// The tones' levels over [begin, end), in 50 ms windows (whole cycles of both tones), from the
// window where both are loudest. Sound through Wine has gaps: Wine's PulseAudio driver serves all
// of a process's streams from one thread, and this process runs four (the mirror's two, the
// tones, two recorders); in a clean-clone CI run 15 to 19 of 20 windows of 100 ms had one. A gap
// lowers a window's levels and smears its spectrum. The path's own gain and channel order show
// in every window, the best one included, so the best window judges them and the windows more
// than 1 dB below it are counted as gaps.
Levels levels(const Recorder& speaker, const Recorder& other, std::size_t begin, std::size_t end) {
    constexpr std::size_t kWindow = 2400;
    std::vector<Levels> windows;
    for (std::size_t w = begin; w + kWindow <= end; w += kWindow) {
        const auto left = speaker.channel(0, w, w + kWindow);
        const auto right = speaker.channel(1, w, w + kWindow);
        windows.push_back({testing::tone_level_dbfs(left, 48000, kLeftTone),
                           testing::tone_level_dbfs(left, 48000, kRightTone),
                           testing::tone_level_dbfs(right, 48000, kRightTone),
                           testing::tone_level_dbfs(right, 48000, kLeftTone), 0.0, 0});
    }
    Levels best = *std::max_element(windows.begin(), windows.end(), [](const Levels& a, const Levels& b) {
        return a.left_own + a.right_own < b.left_own + b.right_own;
    });
    for (const Levels& w : windows) {
        best.short_windows += (w.left_own < best.left_own - 1.0 || w.right_own < best.right_own - 1.0);
    }
    best.other_sink =
        std::max(testing::rms_dbfs(other.channel(0, begin, end)), testing::rms_dbfs(other.channel(1, begin, end)));
    return best;
}

double louder_rms(const Recorder& r, std::size_t begin, std::size_t end) {
    return std::max(testing::rms_dbfs(r.channel(0, begin, end)), testing::rms_dbfs(r.channel(1, begin, end)));
}

class WasapiSound : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(wasapi(), 0) << "no WASAPI host API";
        playback_ = wasapi_device(kCablePlayback, false);
        recording_ = wasapi_device(kCableRecording, true);
        default_monitor_ = wasapi_device(kDefaultMonitor, true);
        other_monitor_ = wasapi_device(kOtherMonitor, true);
        ASSERT_TRUE(playback_ && recording_ && default_monitor_ && other_monitor_)
            << "the PipeWire session's devices are missing from WASAPI (is Wine on its PulseAudio driver?):"
            << wasapi_devices();
        const HostApiInfo host = portaudio_library().host_api_info(wasapi());
        ASSERT_GE(host.default_output_device, 0);
        speaker_ = portaudio_library().device_info(host.default_output_device);
        plan_ = plan_mirror(*playback_, host, *recording_, speaker_);
    }

    std::optional<DeviceInfo> playback_, recording_, default_monitor_, other_monitor_;
    DeviceInfo speaker_;
    MirrorPlan plan_;
};

// Twice over (a second start after a stop, as choosing another entry does): the tones reach the
// default sink, each in its own channel at the level played, nothing reaches the other sink, and
// the stop (on the helper thread, as the program stops) silences it.
TEST_F(WasapiSound, TwoTonesReachTheDefaultSpeakerChannelByChannelAndStopSilencesThem) {
    EXPECT_EQ(recording_->max_input_channels, 8) << "the cable should show its eight channels under WASAPI";
    EXPECT_EQ(plan_.input.channels, 2);
    EXPECT_EQ(plan_.output.channels, 2);
    EXPECT_TRUE(plan_.input.auto_convert && plan_.output.auto_convert);

    Recorder speaker(*default_monitor_);
    Recorder other(*other_monitor_);
    ASSERT_EQ(speaker.error(), paNoError) << Pa_GetErrorText(speaker.error());
    ASSERT_EQ(other.error(), paNoError) << Pa_GetErrorText(other.error());
    TonePlayer tones(*playback_, playback_->max_output_channels);
    ASSERT_EQ(tones.error(), paNoError) << Pa_GetErrorText(tones.error());

    const double played = 20.0 * std::log10(kAmplitude / std::numbers::sqrt2);
    constexpr std::size_t kSecond = 48000;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Nothing at the default sink before the mirror runs.
        const std::size_t before = speaker.frames();
        ASSERT_TRUE(speaker.reach(before + kSecond / 2) && other.reach(before + kSecond / 2));
        EXPECT_LT(louder_rms(speaker, before, before + kSecond / 2), -60.0) << "sound before the mirror started";

        std::unique_ptr<RunningMirror> mirror;
        ASSERT_NO_THROW(mirror = open_mirror(portaudio_library(), plan_.input, plan_.output, plan_.sample_rate));

        // The sound arrives within a few periods; from the first 100 ms that carries it, two
        // seconds are measured.
        std::size_t start = speaker.frames();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            ASSERT_TRUE(speaker.reach(start + kSecond / 10));
            if (louder_rms(speaker, start, start + kSecond / 10) > -20.0) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no sound at the default sink within 10 s";
            start += kSecond / 10;
        }
        const std::size_t begin = start + kSecond / 10;
        ASSERT_TRUE(speaker.reach(begin + 2 * kSecond) && other.reach(begin + 2 * kSecond));
        const Levels l = levels(speaker, other, begin, begin + 2 * kSecond);
        std::printf("[ measured ] round %d: left 440 Hz %.2f dBFS (660 Hz %.1f dB below), right 660 Hz %.2f dBFS "
                    "(440 Hz %.1f dB below), played %.2f dBFS; other sink %.1f dBFS; %d of 40 windows with a gap; "
                    "%u flagged blocks\n",
                    round, l.left_own, l.left_own - l.left_other, l.right_own, l.right_own - l.right_other, played,
                    l.other_sink, l.short_windows, static_cast<unsigned>(mirror->state->flagged_blocks()));
        std::fflush(stdout);
        // Gaps cost the best window up to about 1 dB and 39 dB of separation (measured); a wrong
        // gain, swapped channels or a down-mix of both tones into both channels miss these by far.
        // The package try, whose player and recorder are the sound server's own, holds the
        // 1 dB / 40 dB line.
        EXPECT_NEAR(l.left_own, played, 2.0);
        EXPECT_NEAR(l.right_own, played, 2.0);
        EXPECT_GE(l.left_own - l.left_other, 30.0) << "the right tone leaks into the left channel";
        EXPECT_GE(l.right_own - l.right_other, 30.0) << "the left tone leaks into the right channel";
        EXPECT_LT(l.other_sink, -60.0) << "sound reached the sink that is not the default";

        EXPECT_EQ(await_close(begin_close(std::move(mirror)), std::chrono::milliseconds(3000)), "");
        // What was in flight drains within a few periods; the half second after that is silent.
        const std::size_t stopped = speaker.frames() + kSecond / 4;
        ASSERT_TRUE(speaker.reach(stopped + kSecond / 2));
        EXPECT_LT(louder_rms(speaker, stopped, stopped + kSecond / 2), -60.0) << "sound after the stop";
    }
}

}  // namespace
}  // namespace brevanta
