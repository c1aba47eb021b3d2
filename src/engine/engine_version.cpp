#include "engine/engine_version.h"

#include "common/wire.h"

#include <portaudio.h>

namespace brevanta {

bool asks_for_version(int argc, char** argv) { return argc == 2 && std::string_view(argv[1]) == "--version"; }

std::string engine_version_line() {
    // Pa_GetVersionInfo is one of the few calls PortAudio allows before Pa_Initialize.
    return std::string("bv-engine ") + BREVANTA_VERSION + " protocol " + std::to_string(wire::kProtocol) + " " +
           Pa_GetVersionInfo()->versionText;
}

int say_engine_version() { return write_to_caller(engine_version_line() + "\n") ? 0 : 1; }

}  // namespace brevanta
