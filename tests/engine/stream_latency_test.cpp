// The latency the mirror asks for: the shorter of each device's defaults (on ALSA no shorter than
// its floor), on both sides of the stream it opens and in the format checks that decide whether a
// source is offered.
#include "support/memory_catalogue.h"
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "engine/source_list.h"
#include "engine/stream_latency.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <string>

namespace brevanta {
namespace {

// One host API as the library describes it: the defaults of the cable's recording end (input)
// and of the default speaker (output), and what the mirror must ask for on each side.
struct LatencyCase {
    const char* name;
    const char* host;
    DefaultLatency capture;
    DefaultLatency speaker;
    double expected_input;
    double expected_output;
};

// Figures as PortAudio reports them at 48 kHz: ALSA's low and high defaults (384 and 1536
// frames; through the jack plugin with 256-frame periods they leave 2 and 8 periods); JACK (both
// defaults the server's period); WASAPI (minimum and default device period, 3 and 10 ms).
// The rules for a missing or odd default are the same on every host API.
constexpr double kAlsaLow = 384 / 48000.0, kAlsaHigh = 1536 / 48000.0;
const LatencyCase kCases[] = {
    {"alsa_raises_the_low_default_to_its_floor", "ALSA", {kAlsaLow, kAlsaHigh}, {kAlsaLow, kAlsaHigh},
     kAlsaLatencyFloor, kAlsaLatencyFloor},
    {"alsa_never_beyond_the_high_default", "ALSA", {0.005, 0.040}, {0.005, 0.020}, kAlsaLatencyFloor, 0.020},
    {"alsa_keeps_a_low_default_above_its_floor", "ALSA", {0.030, 0.040}, {0.0, 0.030}, 0.030, 0.030},
    {"alsa_without_a_high_default_takes_its_floor", "ALSA", {0.008, 0.0}, {0.008, -1.0}, kAlsaLatencyFloor,
     kAlsaLatencyFloor},
    {"jack_keeps_the_servers_latency", "JACK Audio Connection Kit", {256 / 48000.0, 256 / 48000.0},
     {256 / 48000.0, 256 / 48000.0}, 256 / 48000.0, 256 / 48000.0},
    {"wasapi_takes_the_minimum_period", "Windows WASAPI", {0.003, 0.010}, {0.003, 0.010}, 0.003, 0.003},
    {"each_side_its_own_device", "Windows WASAPI", {0.005, 0.040}, {0.010, 0.020}, 0.005, 0.010},
    {"low_default_missing_keeps_the_high", "Windows WASAPI", {0.0, 0.040}, {-1.0, 0.030}, 0.040, 0.030},
    {"high_default_missing_keeps_the_low", "Windows WASAPI", {0.008, 0.0}, {0.008, -1.0}, 0.008, 0.008},
    {"low_above_high_takes_the_shorter", "Windows WASAPI", {0.050, 0.020}, {0.050, 0.020}, 0.020, 0.020},
    {"neither_given_leaves_it_to_the_library", "ALSA", {0.0, 0.0}, {-1.0, -1.0}, 0.0, 0.0},
};

class StreamLatency : public ::testing::TestWithParam<LatencyCase> {
protected:
    MemoryCatalogue lib;
    LocalMirrorHost local{lib};
    testing::RecordingConsole console;
    MirrorController mirror{local, &console};
    int host = -1, speaker = -1, cable_in = -1, cable_out = -1;

    void SetUp() override {
        const LatencyCase& c = GetParam();
        host = lib.add_host_api(c.host);
        speaker = lib.add_device("Speakers", host, 0, 2);
        cable_in = lib.add_device("CABLE In 16ch", host, 0, 16);
        cable_out = lib.add_device("CABLE Out 16ch", host, 16, 0);
        lib.set_default_output(host, speaker);
        // The playback end's own defaults are deliberately far off: the mirror never opens it.
        lib.set_default_latencies(cable_in, {0.5, 0.9}, {0.5, 0.9});
        lib.set_default_latencies(cable_out, c.capture, {0.5, 0.9});
        lib.set_default_latencies(speaker, {0.5, 0.9}, c.speaker);
    }
};

TEST_P(StreamLatency, StreamAndFormatChecksAskForTheShorterDefault) {
    const LatencyCase& c = GetParam();
    const HostApiInfo api = lib.host_api_info(host);
    EXPECT_DOUBLE_EQ(stream_latency(lib.device_info(cable_out), true, api), c.expected_input);
    EXPECT_DOUBLE_EQ(stream_latency(lib.device_info(speaker), false, api), c.expected_output);

    // Discovery checks the formats with the latency the stream will ask for.
    const auto options = mirror.get_output_devices();
    ASSERT_EQ(options.size(), 1u);
    ASSERT_TRUE(lib.last_checked_input() && lib.last_checked_output());
    EXPECT_EQ(lib.last_checked_input()->device, cable_out);
    EXPECT_DOUBLE_EQ(lib.last_checked_input()->latency, c.expected_input);
    EXPECT_EQ(lib.last_checked_output()->device, speaker);
    EXPECT_DOUBLE_EQ(lib.last_checked_output()->latency, c.expected_output);

    // The mirror opens its stream with the same choice on each side.
    mirror.select_source(options.front());
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(mirror.running());
    const auto opened = lib.last_opened();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first.device, cable_out);
    EXPECT_DOUBLE_EQ(opened->first.latency, c.expected_input);
    EXPECT_EQ(opened->second.device, speaker);
    EXPECT_DOUBLE_EQ(opened->second.latency, c.expected_output);
}

INSTANTIATE_TEST_SUITE_P(HostApis, StreamLatency, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LatencyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevanta
