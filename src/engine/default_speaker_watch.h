#pragma once

#include <functional>
#include <string>

namespace brevanta {

// Tells `changed`, for the rest of the process, whenever the system's default speaker changes:
// the audio library keeps the default it saw when it started, so the engine says so to the
// window, which moves a running mirror to a fresh engine. `changed` is called on a thread of the
// system's and must only hand the news on (it sets an atomic). Returns "" when it watches, else
// why it cannot. Call it on a thread that holds a COM apartment (Windows).
//
// On Windows: an IMMNotificationClient registered with the system's device enumerator, told of a
// new default render endpoint for the multimedia role, the one PortAudio's WASAPI host API asks
// for as its default output. Elsewhere there is nothing to register: it never calls `changed`.
std::string watch_default_speaker(std::function<void()> changed);

}  // namespace brevanta
