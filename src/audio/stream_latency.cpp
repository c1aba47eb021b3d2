/*
 * Picks one latency out of a device's two defaults for the requested direction.
 */
#include "audio/stream_latency.h"

#include <algorithm>

namespace brevanta {

double stream_latency(const DeviceInfo& device, bool input) {
    const DefaultLatency& latency = input ? device.input_latency : device.output_latency;
    // Low 0 with high -1 gives 0, never a negative.
    if (latency.low <= 0.0) return std::max(latency.high, 0.0);
    if (latency.high <= 0.0) return latency.low;
    return std::min(latency.low, latency.high);
}

}  // namespace brevanta
