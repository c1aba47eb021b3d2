#pragma once

#include "engine/stream_state.h"
#include "engine/mirror_devices.h"

#include <functional>
#include <memory>
#include <string>

namespace brevanta {

// Watches the JACK server, by its own notices, for a running mirror's recording end, speaker or
// the server itself going away, and tells the mirror's stream state (StreamState::note_gone),
// whose loss watch then reports the loss. On PortAudio's JACK host API each device is a JACK
// client of the same name and the stream is linked to that client's first ports: the recording
// end's first output ports, the speaker's first input ports. When the cable's client ends, the
// server runs the stream on with silence and PortAudio links nothing again when the cable comes
// back, so this is how such a loss is found at all.
//
// The watch is a JACK client of its own (no ports, no process callback, never starts a server)
// whose registration and shutdown callbacks only count and wake a thread of the watch's: that
// thread looks the linked ports up. For any other host API, and off Linux, it watches nothing.
// The stream state must outlive the watch.
class JackWatch {
public:
    // `told`, when given, is called on the watch's thread once it has told the stream state (the
    // engine has its loss watch look at once).
    JackWatch(const MirrorDevices& devices, StreamState& state, std::function<void()> told = {});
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
