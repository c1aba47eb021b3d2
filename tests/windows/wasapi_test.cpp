// The real PortAudio on Windows, through its WASAPI host API: discovery, the format checks and a
// duplex stream as the mirror opens them (plan_mirror, then the AudioLibrary calls).
//
// Under Wine the devices are those of the PipeWire session scripts/test-windows.sh starts for
// Wine's PulseAudio driver; WASAPI's default input and output are the session's defaults. Wine
// accepts formats a real Windows machine may refuse, so these tests can show that a format is
// accepted and how it was asked for, never that Windows would refuse it.
#include "engine/audio_library.h"
#include "engine/stream_state.h"
#include "engine/mirror_plan.h"
#include "engine/portaudio_library.h"
#include "portaudio_spy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevanta {
namespace {

using testing::SpiedCall;

// The host API whose name is given, found by name as PortAudio reports it.
std::optional<int> host_api_named(const std::string& name) {
    AudioLibrary& library = portaudio_library();
    (void)library.device_count();  // makes sure the library is initialised
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
        if (library.host_api_info(i).name == name) return i;
    }
    return std::nullopt;
}

struct Ends {
    HostApiInfo host;
    DeviceInfo capture;
    DeviceInfo speaker;
};

// The host API's default input and output as the audio library reports them.
std::optional<Ends> default_ends(int hostapi) {
    AudioLibrary& library = portaudio_library();
    const PaHostApiInfo* info = Pa_GetHostApiInfo(hostapi);
    if (info == nullptr || info->defaultInputDevice < 0 || info->defaultOutputDevice < 0) return std::nullopt;
    return Ends{library.host_api_info(hostapi), library.device_info(info->defaultInputDevice),
                library.device_info(info->defaultOutputDevice)};
}

std::string list_host_apis() {
    std::string text;
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
        const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
        text += std::string(info->name) + " (" + std::to_string(info->deviceCount) + " devices); ";
    }
    return text;
}

class Wasapi : public ::testing::Test {
protected:
    void SetUp() override {
        const auto index = host_api_named("Windows WASAPI");
        ASSERT_TRUE(index) << "no host API named \"Windows WASAPI\": " << list_host_apis();
        const auto found = default_ends(*index);
        ASSERT_TRUE(found) << "WASAPI lists no default input and output (is the PipeWire session up?): "
                           << list_host_apis();
        ends_ = *found;
        testing::clear_spied_calls();
    }

    MirrorPlan plan() const { return plan_mirror(ends_.speaker, ends_.host, ends_.capture, ends_.speaker); }

    Ends ends_;
};

TEST_F(Wasapi, DiscoveryListsTheDefaultEndsWithTheirChannelsAndRate) {
    EXPECT_EQ(ends_.host.name, "Windows WASAPI");
    EXPECT_EQ(ends_.capture.hostapi, ends_.speaker.hostapi);
    EXPECT_TRUE(ends_.capture.name && !ends_.capture.name->empty());
    EXPECT_TRUE(ends_.speaker.name && !ends_.speaker.name->empty());
    EXPECT_GT(ends_.capture.max_input_channels, 0);
    EXPECT_GT(ends_.speaker.max_output_channels, 0);
    EXPECT_GT(ends_.capture.default_samplerate, 0.0);
    EXPECT_EQ(ends_.host.default_output_device, ends_.speaker.index);
}

// The format checks ask WASAPI for automatic conversion on both sides; the flag reaches PortAudio.
TEST_F(Wasapi, FormatChecksCarryAutomaticConversionOnBothSides) {
    const MirrorPlan p = plan();
    EXPECT_TRUE(p.input.auto_convert);
    EXPECT_TRUE(p.output.auto_convert);

    AudioLibrary& library = portaudio_library();
    EXPECT_TRUE(library.input_supported(p.input, p.sample_rate));
    EXPECT_TRUE(library.output_supported(p.output, p.sample_rate));

    const std::vector<SpiedCall> calls = testing::spied_calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_TRUE(calls[0].input && !calls[0].output);
    EXPECT_EQ(calls[0].input->device, ends_.capture.index);
    EXPECT_EQ(calls[0].input->format, paFloat32);
    EXPECT_TRUE(calls[0].input->has_wasapi_info);
    EXPECT_TRUE(calls[0].input->wasapi_auto_convert);
    ASSERT_TRUE(!calls[1].input && calls[1].output);
    EXPECT_EQ(calls[1].output->device, ends_.speaker.index);
    EXPECT_TRUE(calls[1].output->has_wasapi_info);
    EXPECT_TRUE(calls[1].output->wasapi_auto_convert);
    for (const auto& call : calls) EXPECT_EQ(call.result, paFormatIsSupported) << Pa_GetErrorText(call.result);
}

// A duplex stream as the mirror opens it: opens with the flag on both sides, runs (the callback
// is called), stops and closes.
TEST_F(Wasapi, DuplexStreamOpensRunsStopsAndCloses) {
    const MirrorPlan p = plan();
    StreamState state(p.input.channels, p.output.channels);
    AudioLibrary& library = portaudio_library();

    std::unique_ptr<AudioStream> stream;
    ASSERT_NO_THROW(stream = library.open_duplex(p.input, p.output, p.sample_rate, state));
    const std::vector<SpiedCall> calls = testing::spied_calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].kind, SpiedCall::kOpen);
    ASSERT_TRUE(calls[0].input && calls[0].output);
    EXPECT_TRUE(calls[0].input->wasapi_auto_convert);
    EXPECT_TRUE(calls[0].output->wasapi_auto_convert);
    EXPECT_EQ(calls[0].input->channels, p.input.channels);
    EXPECT_EQ(calls[0].output->channels, p.output.channels);
    EXPECT_EQ(calls[0].sample_rate, p.sample_rate);

    ASSERT_NO_THROW(stream->start());
    // Waits for the audio thread to deliver blocks, up to a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state.counts().blocks < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const uint32_t blocks = state.counts().blocks;
    EXPECT_GE(blocks, 20u) << "the callback ran " << blocks << " times in 10 s";
    EXPECT_NO_THROW(stream->stop());
    const uint32_t after_stop = state.counts().blocks;
    EXPECT_NO_THROW(stream->close());
    EXPECT_EQ(state.counts().blocks, after_stop) << "the callback ran after the stream stopped";
}

// Other host APIs get no WASAPI settings: PortAudio would refuse them there.
TEST(HostApis, OnlyWasapiAsksForAutomaticConversion) {
    AudioLibrary& library = portaudio_library();
    (void)library.device_count();
    int checked = 0;
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
        const auto ends = default_ends(i);
        if (!ends) continue;
        SCOPED_TRACE(ends->host.name);
        const MirrorPlan p = plan_mirror(ends->speaker, ends->host, ends->capture, ends->speaker);
        const bool wasapi = ends->host.name == "Windows WASAPI";
        EXPECT_EQ(p.input.auto_convert, wasapi);
        EXPECT_EQ(p.output.auto_convert, wasapi);
        testing::clear_spied_calls();
        EXPECT_TRUE(library.output_supported(p.output, p.sample_rate));
        const auto calls = testing::spied_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].output->has_wasapi_info, wasapi);
        EXPECT_FALSE(calls[0].output->has_other_info);
        ++checked;
    }
    EXPECT_GE(checked, 2) << "fewer than two host APIs with default devices: " << list_host_apis();
}

}  // namespace
}  // namespace brevanta
