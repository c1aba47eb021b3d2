#include "audio/audio_library.h"

#include "audio/portaudio_library.h"

#include <atomic>

namespace brevanta {

namespace {
std::atomic<AudioLibrary*> g_override{nullptr};
}

std::vector<DeviceInfo> AudioLibrary::devices() {
    const int count = device_count();
    std::vector<DeviceInfo> out;
    out.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) out.push_back(device_info(i));
    return out;
}

AudioLibrary& audio() {
    if (AudioLibrary* library = g_override.load()) return *library;
    return portaudio_library();
}

void set_audio_library(AudioLibrary* library) { g_override.store(library); }

}  // namespace brevanta
