/*
 * Works out which playback devices can be mirrored and with what stream settings.
 * get_output_devices walks the library's devices and passes those with output channels to
 * _is_working_source, which pairs the device with a recording end, has plan_mirror build the
 * settings and asks the library whether both sides support them. A device that fails this check is
 * left out, while a failure in the walk itself ends the list early.
 */
#include "audio/qualification.h"

#include "audio/pairing.h"
#include "audio/stream_latency.h"
#include "common/console.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace brevanta {

namespace {

bool is_wasapi(const HostApiInfo& host) { return host.name.find("WASAPI") != std::string::npos; }

// Labels are shown by the toolkit and compared with what it shows, so they are made valid
// UTF-8 here: a byte that is not becomes U+FFFD, as the toolkit would show it.
std::string label_for(const DeviceInfo& device) {
    // A device without a name is shown by its index: index 7 with two output channels becomes
    // "Device 7 (2ch)".
    const std::string name = device.name ? *device.name : "Device " + std::to_string(device.index);
    const std::string label = name + " (" + std::to_string(device.max_output_channels) + "ch)";
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).toStdString();
}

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
    (void)is_wasapi;
#endif
    // Each side is capped on its own, so the two counts can differ: a mono recording end with an
    // 8-channel speaker gives 1 channel in and 2 out.
    plan.input = {capture.index, std::min(2, capture.max_input_channels), auto_convert, stream_latency(capture, true)};
    plan.output = {speaker.index, std::min(2, speaker.max_output_channels), auto_convert,
                   stream_latency(speaker, false)};
    return plan;
}

bool _is_working_source(int output_idx) {
    try {
        const std::optional<int> capture_idx = _find_capture_for_output(output_idx);
        if (!capture_idx) return false;
        AudioLibrary& library = audio();
        const DeviceInfo source = library.device_info(output_idx);
        const HostApiInfo host = library.host_api_info(source.hostapi);
        const int speaker_idx = host.default_output_device;
        // A negative index means the host API has no default output. If the default output is the
        // source itself, the mirror would play back into the device it records from.
        if (speaker_idx < 0 || speaker_idx == output_idx) return false;
        const MirrorPlan plan =
            plan_mirror(source, host, library.device_info(*capture_idx), library.device_info(speaker_idx));
        return library.input_supported(plan.input, plan.sample_rate) &&
               library.output_supported(plan.output, plan.sample_rate);
    } catch (...) {
        // Any failure while checking counts as "not usable", so one device that cannot be queried
        // drops out alone instead of ending the scan in get_output_devices.
        return false;
    }
}

std::vector<SourceOption> get_output_devices() {
    std::vector<SourceOption> options;
    try {
        AudioLibrary& library = audio();
        const int count = library.device_count();
        for (int idx = 0; idx < count; ++idx) {
            const DeviceInfo device = library.device_info(idx);
            // The channel test comes first to spare recording-only devices the pairing scan and
            // format queries.
            if (device.max_output_channels > 0 && _is_working_source(idx)) {
                options.push_back({label_for(device), idx});
            }
        }
    } catch (const std::exception& e) {
        if (gui) gui->log(std::string("Error listing audio output devices: ") + e.what(), "error");
    }
    return options;
}

}  // namespace brevanta
