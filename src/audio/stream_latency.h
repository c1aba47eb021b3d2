#pragma once

#include "audio/audio_library.h"

namespace brevanta {

// The latency the mirror suggests for one side of its stream, in seconds: the shorter of the
// device's two defaults. The listener hears the mirror live, so the low default is asked for
// wherever the library's high default is longer (ALSA through the jack plugin: 2 periods
// against 6 to 8; WASAPI: the device's minimum period against its default period). On JACK the
// server's period stays the block and the mirror adds no latency either way, but the shorter
// setting spares PortAudio's JACK layer work on every block. A default the library does not
// give (0 or less) is ignored; 0 when it gives neither.
double stream_latency(const DeviceInfo& device, bool input);

}  // namespace brevanta
