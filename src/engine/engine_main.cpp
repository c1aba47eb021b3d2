// The audio engine: the one process of the program that calls the audio library. The window's
// process starts it from beside its own executable and talks to it over its standard input and
// output (common/wire.h); it ends when that channel ends, and with the window's process.
#include "engine/portaudio_library.h"
#include "engine/default_speaker_watch.h"
#include "engine/engine_loop.h"
#include "engine/engine_version.h"
#include "engine/jack_library.h"

int main(int argc, char** argv) {
    if (brevanta::asks_for_version(argc, argv)) return brevanta::say_engine_version();
    // On a PipeWire desktop without a JACK server the engine starts itself again through
    // PipeWire's JACK library before anything else, so that the program reaches the desktop's
    // sound however it was started.
    const std::string reached = brevanta::reach_pipewire_where_no_jack_server_answers(argv);
    // The library starts on its own thread as soon as the engine has greeted the window. Its
    // JACK host API's mirrors are watched on the JACK server as well, and the window is told
    // when the system's default speaker changes.
    return brevanta::run_engine(
        brevanta::portaudio_library(), [] { brevanta::start_portaudio(); },
        [] { brevanta::release_listing_caches(); }, true, brevanta::watch_default_speaker, reached);
}
