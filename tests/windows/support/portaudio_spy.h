#pragma once

#include <portaudio.h>

#include <mutex>
#include <optional>
#include <vector>

namespace brevanta::testing {

// What one side of a call carried into PortAudio.
struct SpiedSide {
    PaDeviceIndex device = paNoDevice;
    int channels = 0;
    PaSampleFormat format = 0;
    bool has_wasapi_info = false;       // hostApiSpecificStreamInfo held a PaWasapiStreamInfo
    bool wasapi_auto_convert = false;   // ... whose flags carry paWinWasapiAutoConvert
    bool has_other_info = false;        // hostApiSpecificStreamInfo held something else
};

struct SpiedCall {
    enum Kind { kFormatCheck, kOpen } kind;
    std::optional<SpiedSide> input;
    std::optional<SpiedSide> output;
    double sample_rate = 0;
    PaError result = paNoError;
};

// Every Pa_IsFormatSupported and Pa_OpenStream call made by the code under test (the test
// executable is linked with --wrap for both), in order.
std::vector<SpiedCall> spied_calls();
void clear_spied_calls();

}  // namespace brevanta::testing
