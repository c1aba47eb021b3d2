#pragma once

#include "engine/audio_library.h"

namespace brevanta {

// PortAudio behind the AudioLibrary interface. The library is initialised on a thread of its
// own that stays for the rest of the process, on first use or earlier through start_portaudio,
// and never terminated: terminating can hang when the audio server has gone away, and the
// process ends right after the window closes anyway. The calling thread must hold a
// ComApartment (common/com_apartment.h); a call from a thread without one fails with an
// AudioError on Windows.
AudioLibrary& portaudio_library();

// Starts initialising PortAudio on its own thread so that it overlaps with building the
// window; the first call into portaudio_library() waits for it.
void start_portaudio();

// Drops what listing the devices left cached in the system's audio layer: ALSA's parsed
// configuration and the plugin modules it loaded (PulseAudio, the a52/lavrate converters with
// all of libavcodec, ...), about 10 MB that only this process maps. ALSA reads its configuration
// again when a device is opened. Call it on the thread that lists and opens devices, once the
// window shows: it takes a few milliseconds that start-up need not wait for.
void release_listing_caches();

}  // namespace brevanta
