#pragma once

#include "audio/audio_library.h"

namespace brevanta {

// PortAudio behind the AudioLibrary interface. The library is initialised on first use
// (or earlier through start_portaudio) and never terminated: terminating can hang when the
// audio server has gone away, and the process ends right after the window closes anyway.
AudioLibrary& portaudio_library();

// Starts initialising PortAudio on a worker thread so that it overlaps with building the
// window; the first call of portaudio_library() waits for it.
void start_portaudio();

}  // namespace brevanta
