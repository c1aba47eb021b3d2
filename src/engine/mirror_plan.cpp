#include "engine/mirror_plan.h"

#include "engine/stream_latency.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace brevanta {

namespace {

[[maybe_unused]] bool is_wasapi(const HostApiInfo& host) { return host.name.find("WASAPI") != std::string::npos; }

std::string unopenable(const MirrorPlan& plan) {
    // The bounds a stream's settings have in the audio library's terms: a device, one channel or
    // more each way (at most 4096), a rate and latencies that are numbers, the rate not negative.
    constexpr int kMaxChannels = 4096;
    const auto side_ok = [](const StreamSide& side) {
        return side.device >= 0 && side.channels >= 1 && side.channels <= kMaxChannels && std::isfinite(side.latency);
    };
    if (side_ok(plan.input) && side_ok(plan.output) && std::isfinite(plan.sample_rate) && plan.sample_rate >= 0) {
        return {};
    }
    return "no stream can have these settings (" + std::to_string(plan.input.channels) + " -> " +
           std::to_string(plan.output.channels) + " channels at " +
           std::to_string(static_cast<long long>(plan.sample_rate)) + " Hz)";
}

}  // namespace

MirrorPlan plan_mirror(const DeviceInfo& source, const HostApiInfo& host, const DeviceInfo& capture,
                       const DeviceInfo& speaker) {
    MirrorPlan plan{source, host, capture, speaker, {}, {}, 0, {}};
    // Cut to a whole number: a 44100.5 Hz default opens at 44100 Hz.
    plan.sample_rate = std::trunc(capture.default_samplerate);
#ifdef _WIN32
    const bool auto_convert = is_wasapi(host);
#else
    const bool auto_convert = false;  // the conversion flag exists on Windows only
#endif
    plan.input = {capture.index, std::min(2, capture.max_input_channels), auto_convert,
                  stream_latency(capture, true, host)};
    plan.output = {speaker.index, std::min(2, speaker.max_output_channels), auto_convert,
                   stream_latency(speaker, false, host)};
    plan.unopenable = unopenable(plan);
    return plan;
}

}  // namespace brevanta
