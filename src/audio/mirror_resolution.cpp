/*
 * Turns a playback device index into a stream plan, or the first refusal that applies.
 */
#include "audio/mirror_resolution.h"

#include "audio/pairing.h"

#include <optional>

namespace brevanta {

MirrorResolution resolve_mirror(AudioLibrary& library, int source_idx) {
    const DeviceInfo source = library.device_info(source_idx);
    const HostApiInfo host = library.host_api_info(source.hostapi);
    const std::optional<int> capture_id = _find_capture_for_output(library, source_idx);
    // Tested first: a default speaker without a recording end yields this refusal, not
    // speaker_is_source.
    if (!capture_id) return MirrorRefusal::no_recording_end;
    const DeviceInfo capture = library.device_info(*capture_id);
    const int speaker_id = host.default_output_device;
    // A negative index means no default device, so it must not reach device_info.
    if (speaker_id < 0) return MirrorRefusal::no_default_speaker;
    const DeviceInfo speaker = library.device_info(speaker_id);
    if (speaker_id == source_idx) return MirrorRefusal::speaker_is_source;
    return plan_mirror(source, host, capture, speaker);
}

}  // namespace brevanta
