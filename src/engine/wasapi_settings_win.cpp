/*
 * Gives PortAudio the WASAPI format conversion settings and passes the stream errors WASAPI
 * reports on to a StreamState.
 */
#include "engine/wasapi_settings.h"

#include "engine/stream_state.h"

#include <pa_win_wasapi.h>

namespace brevanta {

namespace {

// Runs on PortAudio's WASAPI thread: one atomic store, nothing else.
void on_wasapi_state(PaStream*, unsigned int state, unsigned int error, void* user) {
    if (state & paWasapiStreamStateError) static_cast<StreamState*>(user)->note_host_error(error);
}

}  // namespace

PaError watch_wasapi_stream_state(PaStream* stream, StreamState& state) {
    // The handler gets the address of state back as its user pointer, so state must outlive the
    // handler's calls.
    return PaWasapi_SetStreamStateHandler(stream, &on_wasapi_state, &state);
}

void* wasapi_auto_convert_settings() {
    // Static, so the pointer outlives the call; all callers share this one struct.
    static PaWasapiStreamInfo info = [] {
        PaWasapiStreamInfo i{};
        i.size = sizeof(PaWasapiStreamInfo);
        i.hostApiType = paWASAPI;
        i.version = 1;
        i.flags = paWinWasapiAutoConvert;
        return i;
    }();
    return &info;
}

}  // namespace brevanta
