// Off Windows there is no WASAPI: no settings to give, no stream to watch.
#include "engine/wasapi_settings.h"

namespace brevanta {

void* wasapi_auto_convert_settings() { return nullptr; }

PaError watch_wasapi_stream_state(PaStream*, StreamState&) { return paNoError; }

}  // namespace brevanta
