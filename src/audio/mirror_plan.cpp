#include "audio/mirror_plan.h"

#include "audio/pairing.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace brevanta {

namespace {

bool is_wasapi(const HostApiInfo& host) { return host.name.find("WASAPI") != std::string::npos; }

MirrorPlan plan_mirror(const DeviceInfo& source, const HostApiInfo& host, const DeviceInfo& capture,
                       const DeviceInfo& speaker) {
    MirrorPlan plan{source, host, capture, speaker, {}, {}, 0};
    // Cut to a whole number: a 44100.5 Hz default opens at 44100 Hz.
    plan.sample_rate = std::trunc(capture.default_samplerate);
#ifdef _WIN32
    const bool auto_convert = is_wasapi(host);
#else
    const bool auto_convert = false;  // the conversion flag exists on Windows only
    (void)is_wasapi;
#endif
    plan.input = {capture.index, std::min(2, capture.max_input_channels), auto_convert};
    plan.output = {speaker.index, std::min(2, speaker.max_output_channels), auto_convert};
    return plan;
}

}  // namespace

MirrorResolution resolve_mirror(AudioLibrary& library, int source_idx) {
    const DeviceInfo source = library.device_info(source_idx);
    const HostApiInfo host = library.host_api_info(source.hostapi);
    const std::optional<int> capture_id = _find_capture_for_output(library, source_idx);
    if (!capture_id) return MirrorRefusal::no_recording_end;
    const DeviceInfo capture = library.device_info(*capture_id);
    const int speaker_id = host.default_output_device;
    if (speaker_id < 0) return MirrorRefusal::no_default_speaker;
    const DeviceInfo speaker = library.device_info(speaker_id);
    if (speaker_id == source_idx) return MirrorRefusal::speaker_is_source;
    return plan_mirror(source, host, capture, speaker);
}

}  // namespace brevanta
