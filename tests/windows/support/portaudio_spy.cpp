/*
 * Stands between the code under test and PortAudio: the linker sends both wrapped functions here,
 * and each passes its arguments on unchanged and returns PortAudio's own result. On the way back
 * it adds a copy of the call to one list guarded by a mutex. The list lasts as long as the
 * process, so a test that wants only its own calls must clear it first.
 */
#include "portaudio_spy.h"

#include <pa_win_wasapi.h>

extern "C" {
// The linker binds the __real_ names to PortAudio's functions; C linkage keeps the names unmangled
// so that they match.
PaError __real_Pa_IsFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                    double sample_rate);
PaError __real_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                             double sample_rate, unsigned long frames, PaStreamFlags flags,
                             PaStreamCallback* callback, void* user);
}

namespace brevanta::testing {

namespace {

std::mutex g_mutex;
std::vector<SpiedCall> g_calls;

// Copies the values out, so a record stays valid after the caller's parameters are gone. A null
// side, such as the input of an output-only stream, becomes an empty optional.
std::optional<SpiedSide> spy(const PaStreamParameters* p) {
    if (p == nullptr) return std::nullopt;
    SpiedSide side;
    side.device = p->device;
    side.channels = p->channelCount;
    side.format = p->sampleFormat;
    if (p->hostApiSpecificStreamInfo != nullptr) {
        const auto* info = static_cast<const PaWasapiStreamInfo*>(p->hostApiSpecificStreamInfo);
        // Size and type are checked before the flags are read, since another host API's structure
        // may lie behind the pointer.
        if (info->size == sizeof(PaWasapiStreamInfo) && info->hostApiType == paWASAPI) {
            side.has_wasapi_info = true;
            side.wasapi_auto_convert = (info->flags & paWinWasapiAutoConvert) != 0;
        } else {
            side.has_other_info = true;
        }
    }
    return side;
}

void record(SpiedCall call) {
    std::lock_guard lock(g_mutex);
    g_calls.push_back(std::move(call));
}

}  // namespace

// Returns a copy made under the lock, so later calls do not change what the caller holds.
std::vector<SpiedCall> spied_calls() {
    std::lock_guard lock(g_mutex);
    return g_calls;
}

void clear_spied_calls() {
    std::lock_guard lock(g_mutex);
    g_calls.clear();
}

}  // namespace brevanta::testing

using brevanta::testing::SpiedCall;

extern "C" PaError __wrap_Pa_IsFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                                double sample_rate) {
    const PaError result = __real_Pa_IsFormatSupported(input, output, sample_rate);
    brevanta::testing::record(
        {SpiedCall::kFormatCheck, brevanta::testing::spy(input), brevanta::testing::spy(output), sample_rate, result});
    return result;
}

extern "C" PaError __wrap_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                                        const PaStreamParameters* output, double sample_rate, unsigned long frames,
                                        PaStreamFlags flags, PaStreamCallback* callback, void* user) {
    const PaError result = __real_Pa_OpenStream(stream, input, output, sample_rate, frames, flags, callback, user);
    // Recorded after the real call so the result is known; failed opens are kept too.
    brevanta::testing::record(
        {SpiedCall::kOpen, brevanta::testing::spy(input), brevanta::testing::spy(output), sample_rate, result});
    return result;
}
