/*
 * Builds the catalogue's bulk queries on its virtual single-item calls, and gives unnamed devices
 * a fallback name.
 */
#include "common/device_catalogue.h"

namespace brevanta {

std::vector<DeviceInfo> DeviceCatalogue::devices() {
    const int count = device_count();
    std::vector<DeviceInfo> out;
    // A negative count cast to size_t would be huge, so it reserves nothing.
    out.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) out.push_back(device_info(i));
    return out;
}

std::vector<bool> DeviceCatalogue::formats_supported(const std::vector<FormatCheck>& checks) {
    std::vector<bool> out;
    out.reserve(checks.size());
    for (const FormatCheck& c : checks) {
        try {
            out.push_back(c.input ? input_supported(c.side, c.sample_rate) : output_supported(c.side, c.sample_rate));
        } catch (const std::exception&) {
            // A check that throws must still fill its slot, so answers keep matching checks by
            // position.
            out.push_back(false);
        }
    }
    return out;
}

std::string device_name(const DeviceInfo& device) {
    return device.name ? *device.name : "Device " + std::to_string(device.index);
}

}  // namespace brevanta
