#include "engine/mirror_resolution.h"

#include "common/engine_streams.h"
#include "engine/pairing.h"

#include <optional>

namespace brevanta {

namespace {

// The speaker: the host API's default output device, unless that is an engine's stream. JACK has
// no default device, and PortAudio's JACK host API takes the first client with playback ports;
// through PipeWire's JACK library a running stream of another engine comes before every sink,
// which come default sink first. Then it is the first device of the host API, in index order,
// with playback channels and not an engine's stream: PortAudio's own rule without our streams.
std::optional<int> speaker_for(DeviceCatalogue& library, const DeviceInfo& source, const HostApiInfo& host) {
    if (host.default_output_device < 0) return std::nullopt;
    if (!is_engine_stream(library.device_info(host.default_output_device))) return host.default_output_device;
    const int count = library.device_count();
    for (int idx = 0; idx < count; ++idx) {
        const DeviceInfo device = library.device_info(idx);
        if (device.hostapi == source.hostapi && device.max_output_channels > 0 && !is_engine_stream(device)) return idx;
    }
    return std::nullopt;
}

}  // namespace

MirrorResolution resolve_mirror(DeviceCatalogue& library, int source_idx) {
    const DeviceInfo source = library.device_info(source_idx);
    const HostApiInfo host = library.host_api_info(source.hostapi);
    const std::optional<int> capture_id = _find_capture_for_output(library, source_idx);
    if (!capture_id) return MirrorRefusal::no_recording_end;
    const DeviceInfo capture = library.device_info(*capture_id);
    const std::optional<int> speaker_id = speaker_for(library, source, host);
    if (!speaker_id) return MirrorRefusal::no_default_speaker;
    const DeviceInfo speaker = library.device_info(*speaker_id);
    if (*speaker_id == source_idx) return MirrorRefusal::speaker_is_source;
    return plan_mirror(source, host, capture, speaker);
}

}  // namespace brevanta
