/*
 * Installs empty message handlers in ALSA and JACK, each only where the build includes that
 * library; with neither, the call does nothing.
 */
#include "engine/library_chatter.h"

#ifdef BREVANTA_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#ifdef BREVANTA_HAVE_JACK
#include <jack/jack.h>
#endif

namespace brevanta {

namespace {
#ifdef BREVANTA_HAVE_ALSA
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#ifdef BREVANTA_HAVE_JACK
void quiet_jack(const char*) {}
#endif
}  // namespace

void silence_audio_library_chatter() {
#ifdef BREVANTA_HAVE_ALSA
    snd_lib_error_set_handler(&quiet_alsa);
#endif
#ifdef BREVANTA_HAVE_JACK
    // Errors and information go through separate hooks.
    jack_set_error_function(&quiet_jack);
    jack_set_info_function(&quiet_jack);
#endif
}

}  // namespace brevanta
