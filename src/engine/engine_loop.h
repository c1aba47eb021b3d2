#pragma once

#include "engine/audio_library.h"

#include <functional>
#include <string>

namespace brevanta {

// The whole life of an audio engine process over `library`: takes its channel over (its standard
// input and output), greets, runs `start` (the library may start on a thread of its own while
// the first request comes), and answers each request in turn until the channel ends, when the
// process ends at once (without tearing the library down). Only while a mirror runs does it show
// the window it answers, on each tick of the mirror's watch (once a second), by pushing the
// window's deadline for it (EngineEndpoint::keep_alive): an idle engine wakes for nothing.
// `after_first_list` runs once, after the first device list has been answered. With
// `watch_jack`, mirrors on the JACK host API are watched on the JACK server too
// (EngineServer::set_watch_jack). `watch_default_speaker` (watch_default_speaker() in the
// engine) is given a function to call, from any thread, whenever the system's default speaker
// changes, and returns why it cannot watch ("" when it does); the running mirror's watch then
// ticks at once and tells the window. `start_line`, unless empty, is told the window right after
// the greeting (how the engine reached its audio server). Returns only when the process was not started with a
// channel (2).
using WatchDefaultSpeaker = std::function<std::string(std::function<void()> changed)>;
int run_engine(AudioLibrary& library, const std::function<void()>& start = {},
               const std::function<void()>& after_first_list = {}, bool watch_jack = false,
               const WatchDefaultSpeaker& watch_default_speaker = {}, const std::string& start_line = {});

}  // namespace brevanta
