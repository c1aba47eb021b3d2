#pragma once

#include <portaudio.h>

namespace brevanta {

// Host-API-specific settings asking WASAPI to convert formats itself; nullptr off Windows.
// The returned pointer stays valid for the whole run.
void* wasapi_auto_convert_settings();

}  // namespace brevanta
