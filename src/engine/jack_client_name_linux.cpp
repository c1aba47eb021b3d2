#include "engine/jack_client_name.h"

#include "common/engine_streams.h"

#include <pa_jack.h>

#include <unistd.h>

#include <string>

namespace brevanta {

void name_jack_client() {
    // PortAudio keeps the pointer, not a copy: the name lives as long as the process.
    static const std::string name = engine_stream_client_name(static_cast<long>(getpid()));
    (void)PaJack_SetClientName(name.c_str());
}

}  // namespace brevanta
