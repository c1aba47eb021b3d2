// Where the engine's audio library has no JACK host API to reach PipeWire through (Windows, or a
// build without JACK or PipeWire): it starts as it is.
#include "engine/jack_library.h"

namespace brevanta {

std::string reach_pipewire_where_no_jack_server_answers(char**) { return {}; }

bool jack_library_is_pipewire() { return false; }

}  // namespace brevanta
