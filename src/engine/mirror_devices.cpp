#include "engine/mirror_devices.h"

namespace brevanta {

MirrorDevices mirror_devices(AudioLibrary& library, const StreamSide& input, const StreamSide& output) {
    MirrorDevices devices;
    devices.capture_channels = input.channels;
    devices.speaker_channels = output.channels;
    try {
        const DeviceInfo capture = library.device_info(input.device);
        devices.names.capture = capture.name.value_or("");
        devices.names.speaker = library.device_info(output.device).name.value_or("");
        devices.host_api = library.host_api_info(capture.hostapi).name;
    } catch (const AudioError&) {
        // Unnamed: the stream opens or fails as it would, and nothing is watched.
    }
    return devices;
}

}  // namespace brevanta
