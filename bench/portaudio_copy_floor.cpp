// A second floor for the mirror's CPU time: a duplex PortAudio stream between the same two JACK
// devices the mirror uses (the cable's recording end and the default speaker), 2 -> 2 channels at
// the device's rate, whose callback only copies. It separates what the audio library's own JACK
// layer costs per block from what the program adds on top of it.
//
//   portaudio_copy_floor [--seconds S] [--non-interleaved] [--capture NAME] [--report-end]
//                        [--check in|out:DEVICE:CHANNELS:RATE:LATENCY ...]
//
// Prints "ready <pid>" once the stream runs. --report-end: the stream is asked every 10 ms
// whether it still runs (Pa_IsStreamActive), and "ended" is printed as soon as it does not, as
// the quickest a PortAudio client can learn that its stream is gone (the recovery benchmark's
// floor); the process then ends without stopping the stream, whose library may never return.
// --check: the format checks a choice makes before it opens (format_checks.h), made first.
#include "format_checks.h"

#include <portaudio.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

bool g_planar = false;
bool g_report_end = false;

// The latency the program asks for on JACK (src/window_audio/stream_latency.cpp): the shorter of the
// two defaults, a missing one (0 or less) ignored. The floor must ask for the same: on JACK the
// shorter one also costs PortAudio less work per block.
double shorter(double low, double high) {
    if (low <= 0) return high > 0 ? high : 0;
    if (high <= 0) return low;
    return low < high ? low : high;
}

int copy_block(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void*) {
    if (g_planar) {
        auto* const* in = static_cast<const float* const*>(input);
        auto* const* out = static_cast<float* const*>(output);
        for (int c = 0; c < 2; ++c) std::memcpy(out[c], in[c], frames * sizeof(float));
    } else {
        std::memcpy(output, input, frames * 2 * sizeof(float));
    }
    return paContinue;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::string capture = "CABLE Out 16ch";
    std::vector<bench_checks::Check> checks;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--non-interleaved") g_planar = true;
        else if (key == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (key == "--capture" && i + 1 < argc) capture = argv[++i];
        else if (key == "--report-end") g_report_end = true;
        else if (bench_checks::Check c; key == "--check" && i + 1 < argc && bench_checks::parse(argv[++i], c))
            checks.push_back(c);
        else {
            std::fprintf(stderr, "portaudio_copy_floor: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    if (Pa_Initialize() != paNoError) return 1;
    (void)bench_checks::run(checks);
    const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    if (jack < 0) {
        std::fprintf(stderr, "portaudio_copy_floor: no JACK host API\n");
        return 1;
    }
    const PaHostApiInfo* host = Pa_GetHostApiInfo(jack);
    PaDeviceIndex in_dev = paNoDevice;
    for (int i = 0; i < host->deviceCount; ++i) {
        const PaDeviceIndex d = Pa_HostApiDeviceIndexToDeviceIndex(jack, i);
        if (capture == Pa_GetDeviceInfo(d)->name) in_dev = d;
    }
    if (in_dev == paNoDevice || host->defaultOutputDevice == paNoDevice) {
        std::fprintf(stderr, "portaudio_copy_floor: no '%s' or no default output on JACK\n", capture.c_str());
        return 1;
    }
    const PaSampleFormat format = paFloat32 | (g_planar ? paNonInterleaved : 0);
    const PaDeviceInfo* in_info = Pa_GetDeviceInfo(in_dev);
    const PaDeviceInfo* out_info = Pa_GetDeviceInfo(host->defaultOutputDevice);
    const PaStreamParameters in{in_dev, 2, format,
                                shorter(in_info->defaultLowInputLatency, in_info->defaultHighInputLatency), nullptr};
    const PaStreamParameters out{host->defaultOutputDevice, 2, format,
                                 shorter(out_info->defaultLowOutputLatency, out_info->defaultHighOutputLatency), nullptr};
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &in, &out, Pa_GetDeviceInfo(in_dev)->defaultSampleRate, paFramesPerBufferUnspecified,
                      paNoFlag, copy_block, nullptr) != paNoError ||
        Pa_StartStream(stream) != paNoError) {
        std::fprintf(stderr, "portaudio_copy_floor: cannot open or start the stream\n");
        return 1;
    }
    std::printf("ready %ld\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    if (g_report_end) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        const timespec tick{0, 10'000'000};
        while (std::chrono::steady_clock::now() < end) {
            if (sigtimedwait(&set, nullptr, &tick) >= 0) break;
            if (Pa_IsStreamActive(stream) != 1) {
                std::printf("ended\n");
                std::fflush(stdout);
                _exit(0);
            }
        }
        _exit(0);
    }
    timespec timeout{static_cast<time_t>(seconds), 0};
    while (sigtimedwait(&set, nullptr, &timeout) < 0 && errno == EINTR) {
    }
    Pa_StopStream(stream);
    _exit(0);
}
