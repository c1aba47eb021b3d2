#pragma once

namespace brevanta {

// Names the audio library's JACK client after this process (engine_stream_client_name) instead
// of PortAudio's "PortAudio", which every process using PortAudio shares. Call it once, before
// the library is initialised. Nothing to do where the library has no JACK host API (Windows).
void name_jack_client();

}  // namespace brevanta
