#pragma once

#include "engine/audio_library.h"
#include "engine/stream_loss.h"

#include <string>

namespace brevanta {

// What a running mirror's stream is made of, by the names the audio library lists.
struct MirrorDevices {
    std::string host_api;
    MirrorDeviceNames names;
    int capture_channels = 0;  // the stream's channels on each side
    int speaker_channels = 0;
};

// The mirror's devices as `library` lists them; the names stay empty where it cannot tell.
MirrorDevices mirror_devices(AudioLibrary& library, const StreamSide& input, const StreamSide& output);

}  // namespace brevanta
