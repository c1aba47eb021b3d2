#pragma once

#include "audio/audio_library.h"
#include "audio/mirror_callback.h"
#include "audio/stream_loss.h"

#include <memory>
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

// Watches the JACK server, by its own notices, for a running mirror's recording end, speaker or
// the server itself going away, and tells the mirror's callback state (MirrorCallback::note_gone),
// whose loss watch then reports the loss. On PortAudio's JACK host API each device is a JACK
// client of the same name and the stream is linked to that client's first ports: the recording
// end's first output ports, the speaker's first input ports. When the cable's client ends, the
// server runs the stream on with silence and PortAudio links nothing again when the cable comes
// back, so this is how such a loss is found at all.
//
// The watch is a JACK client of its own (no ports, no process callback, never starts a server)
// whose registration and shutdown callbacks only count and wake a thread of the watch's: that
// thread looks the linked ports up. For any other host API, and off Linux, it watches nothing.
// The callback state must outlive the watch.
class JackWatch {
public:
    JackWatch(const MirrorDevices& devices, MirrorCallback& callback);
    ~JackWatch();

    JackWatch(const JackWatch&) = delete;
    JackWatch& operator=(const JackWatch&) = delete;

    // Why it does not watch a JACK stream it should ("" when it watches, or has nothing to watch).
    const std::string& failure() const { return failure_; }

private:
    struct Client;
    std::unique_ptr<Client> client_;
    std::string failure_;
};

}  // namespace brevanta
