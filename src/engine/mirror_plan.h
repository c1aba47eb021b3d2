#pragma once

#include "common/device_catalogue.h"

#include <string>

namespace brevanta {

// Everything a mirror of one playback end needs, worked out the way the mirror opens it.
struct MirrorPlan {
    DeviceInfo source;
    HostApiInfo host;
    DeviceInfo capture;
    DeviceInfo speaker;
    StreamSide input;
    StreamSide output;
    double sample_rate = 0;
    // Why no stream can be opened with these settings (an odd device record: no channels, a rate
    // that is not one), in words for the user; "" when the library can be asked for them. Such a
    // plan is neither checked nor opened: the library is not asked what it cannot take.
    std::string unopenable;
};

// Stream settings for a capture/speaker pair: at most two channels each way, the recording
// end's default rate cut to a whole number, auto-conversion on WASAPI, each side's latency as
// stream_latency chooses it, and whether the library can be asked for them at all.
MirrorPlan plan_mirror(const DeviceInfo& source, const HostApiInfo& host, const DeviceInfo& capture,
                       const DeviceInfo& speaker);

}  // namespace brevanta
