// Where the engine has no JACK library of its own to ask (off Linux, or built without JACK's
// development files): it is not PipeWire's, and a PipeWire session's default is followed by no one.
#include "engine/jack_library.h"

namespace brevanta {

bool jack_library_is_pipewire() { return false; }

}  // namespace brevanta
