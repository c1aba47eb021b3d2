#include "engine/jack_client_name.h"

namespace brevanta {

// PortAudio on Windows has no JACK host API.
void name_jack_client() {}

}  // namespace brevanta
