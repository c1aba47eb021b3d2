#include "audio/qualification.h"

#include "audio/engine_streams.h"
#include "audio/mirror_resolution.h"

#include <QString>

#include <exception>
#include <string>
#include <variant>

namespace brevanta {

namespace {

// Labels are shown by the toolkit and compared with what it shows, so they are made valid
// UTF-8 here: a byte that is not becomes U+FFFD, as the toolkit would show it.
std::string label_for(const DeviceInfo& device) {
    const std::string label = device_name(device) + " (" + std::to_string(device.max_output_channels) + "ch)";
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).toStdString();
}

}  // namespace

bool _is_working_source(AudioLibrary& library, int output_idx) {
    try {
        if (is_engine_stream(library.device_info(output_idx))) return false;
        const MirrorResolution resolved = resolve_mirror(library, output_idx);
        const MirrorPlan* plan = std::get_if<MirrorPlan>(&resolved);
        return plan && library.input_supported(plan->input, plan->sample_rate) &&
               library.output_supported(plan->output, plan->sample_rate);
    } catch (...) {
        return false;
    }
}

std::vector<SourceOption> get_output_devices(AudioLibrary& library, Console& console) {
    std::vector<SourceOption> options;
    try {
        const int count = library.device_count();
        for (int idx = 0; idx < count; ++idx) {
            const DeviceInfo device = library.device_info(idx);
            if (device.max_output_channels > 0 && _is_working_source(library, idx)) {
                options.push_back({label_for(device), idx});
            }
        }
    } catch (const std::exception& e) {
        console.log(std::string("Error listing audio output devices: ") + e.what(), "error");
    }
    return options;
}

}  // namespace brevanta
