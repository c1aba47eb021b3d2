#include "window_audio/mirror_plan.h"

#include "window_audio/stream_latency.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace brevanta {

namespace {

[[maybe_unused]] bool is_wasapi(const HostApiInfo& host) { return host.name.find("WASAPI") != std::string::npos; }

}  // namespace

MirrorPlan plan_mirror(const DeviceInfo& source, const HostApiInfo& host, const DeviceInfo& capture,
                       const DeviceInfo& speaker) {
    MirrorPlan plan{source, host, capture, speaker, {}, {}, 0};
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
    return plan;
}

}  // namespace brevanta
