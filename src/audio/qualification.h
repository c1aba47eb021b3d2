#pragma once

#include "audio/audio_library.h"
#include "audio/source_option.h"

#include <vector>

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
};

// Stream settings for a capture/speaker pair: at most two channels each way, the recording
// end's default rate cut to a whole number, auto-conversion on WASAPI, each side's latency as
// stream_latency chooses it.
MirrorPlan plan_mirror(const DeviceInfo& source, const HostApiInfo& host, const DeviceInfo& capture,
                       const DeviceInfo& speaker);

// True when output_idx pairs with a recording end, its host API has a default output that is
// not the source itself, and both ends accept 32-bit float at the rate the mirror would use.
// Never throws.
bool _is_working_source(int output_idx);

// The selector's entries: every playback device that _is_working_source accepts, in index
// order, labelled "{name} ({channels}ch)". A failure is logged and ends the scan with the
// entries gathered so far. Never throws.
std::vector<SourceOption> get_output_devices();

}  // namespace brevanta
