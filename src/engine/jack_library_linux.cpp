#include "engine/jack_library.h"

#include <jack/jack.h>

#include <cstring>

namespace brevanta {

bool jack_library_is_pipewire() {
    const char* version = jack_get_version_string();
    return version != nullptr && std::strstr(version, "PipeWire") != nullptr;
}

}  // namespace brevanta
