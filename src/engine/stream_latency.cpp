/*
 * Takes the shorter given default of one stream side and, on ALSA only, lifts it to the floor or
 * the high default.
 */
#include "engine/stream_latency.h"

#include <algorithm>

namespace brevanta {

double stream_latency(const DeviceInfo& device, bool input, const HostApiInfo& host) {
    const DefaultLatency& latency = input ? device.input_latency : device.output_latency;
    double shorter = 0.0;
    if (latency.low <= 0.0) shorter = std::max(latency.high, 0.0);
    else if (latency.high <= 0.0) shorter = latency.low;
    else shorter = std::min(latency.low, latency.high);
    if (host.name != "ALSA" || shorter <= 0.0 || shorter >= kAlsaLatencyFloor) return shorter;
    // Low 0.01 gives 0.027 with high 0.1, but 0.02 with high 0.02.
    return latency.high > 0.0 ? std::min(kAlsaLatencyFloor, latency.high) : kAlsaLatencyFloor;
}

}  // namespace brevanta
