#pragma once

#include <functional>
#include <string>

namespace brevanta {

// Tells `changed`, for the rest of the process, whenever the system's default speaker changes:
// the audio library keeps the default it saw when it started, so the engine says so to the
// window, which moves a running mirror to a fresh engine. `changed` is called on a thread of the
// system's and must only hand the news on (it sets an atomic). Returns "" when it watches or has
// nothing to watch, else why it cannot. Call it on a thread that holds a COM apartment (Windows).
//
// On Windows: an IMMNotificationClient registered with the system's device enumerator, told of a
// new default render endpoint for the multimedia role, the one PortAudio's WASAPI host API asks
// for as its default output. On Linux, when the engine's JACK library is PipeWire's (pw-jack) and
// a PipeWire session runs: a PipeWire client of its own that watches the session's default sink,
// and calls `changed` a little (600 ms) after the default has moved away from the sink the mirror
// plays to (default_speaker_watch_pipewire.cpp). On JACK's own library (a JACK server, whose
// speaker `system` never moves, even with a PipeWire session beside it), without a session, and
// elsewhere: nothing is watched, and it never calls `changed`.
std::string watch_default_speaker(std::function<void()> changed);

}  // namespace brevanta
