/*
 * Builds the full device list from the per-index virtual calls and gives a nameless device a
 * printable name.
 */
#include "audio/audio_library.h"

namespace brevanta {

std::vector<DeviceInfo> AudioLibrary::devices() {
    const int count = device_count();
    std::vector<DeviceInfo> out;
    // A negative count would become a huge size_t, so it reserves nothing.
    out.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) out.push_back(device_info(i));
    return out;
}

std::string device_name(const DeviceInfo& device) {
    return device.name ? *device.name : "Device " + std::to_string(device.index);
}

}  // namespace brevanta
