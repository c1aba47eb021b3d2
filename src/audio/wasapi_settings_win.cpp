/*
 * Supplies the stream settings PortAudio's WASAPI host API takes, or a null pointer on other
 * platforms.
 */
#include "audio/wasapi_settings.h"

#ifdef _WIN32
#include <pa_win_wasapi.h>

namespace brevanta {

void* wasapi_auto_convert_settings() {
    // Static, so the returned address outlives the call; the lambda fills it once.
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

#else

namespace brevanta {

void* wasapi_auto_convert_settings() { return nullptr; }

}  // namespace brevanta

#endif
