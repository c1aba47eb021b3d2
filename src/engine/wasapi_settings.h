#pragma once

#include <portaudio.h>

namespace brevanta {

// Host-API-specific settings asking WASAPI to convert formats itself; nullptr off Windows.
// The returned pointer stays valid for the whole run.
void* wasapi_auto_convert_settings();

class StreamState;

// Has WASAPI tell `callback` (note_host_error) when an error ends the stream's processing, e.g.
// the device was removed. Only for a stream opened on WASAPI; does nothing off Windows.
// Returns the library's error code (paNoError when registered).
PaError watch_wasapi_stream_state(PaStream* stream, StreamState& state);

}  // namespace brevanta
