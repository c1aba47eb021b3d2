// Where the system tells no change of its default speaker to the engine (PortAudio's JACK host
// API names its default output once, at start): nothing is watched. A fresh engine, as every
// choice and every try after a loss starts, sees the default of its moment.
#include "engine/default_speaker_watch.h"

namespace brevanta {

std::string watch_default_speaker(std::function<void()>) { return {}; }

}  // namespace brevanta
