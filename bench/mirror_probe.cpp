// Opens the mirror the way the window does (first matching entry of the selector's list, then
// select_source + startMirroring on the mirror's owner) without the window, and keeps it running for a while. The
// benchmarks measure the mirror stream's CPU time, status flags and latency through it.
//
//   mirror_probe [--seconds S] [--label-prefix TEXT] [--latency program|low|high|MS]
//                [--alsa-realtime program|on|off]
//
// --latency replaces what the devices suggest, to compare settings: "high" makes every device's
// low default its high one (the mirror then asks for the high default), "low" makes its high
// default its low one (the mirror then asks for the low default), MS makes both defaults that
// many milliseconds; "program" (the default) leaves the devices as they are, so the mirror asks
// for what the program asks for. The latency asked for goes to standard error.
//
// --alsa-realtime on|off asks PortAudio to run an ALSA stream's callback thread with real-time
// scheduling (PaAlsa_EnableRealtimeScheduling) or without, whatever the program asks for;
// "program" (the default) leaves the stream as the program opens it. It acts in this probe's own
// Pa_StartStream, which stands in front of the library's (below), so the program's code runs
// unchanged up to the start.
//
// Prints "ready <pid>" once the mirror runs; the status-flag lines of the running mirror follow
// on standard output as the program writes them. Ends after S seconds (default 20) or on
// SIGTERM/SIGINT.
#include "run_until_signal.h"
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "engine/portaudio_library.h"
#include "common/console.h"

#include <dlfcn.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <thread>

namespace {

// -1: as the program opens the stream; 0 or 1: PaAlsa_EnableRealtimeScheduling's argument.
int g_alsa_realtime = -1;

}  // namespace

// The executable's definition comes before the shared library's, so the mirror's start comes here
// first. Touches ALSA streams only (the call would misread any other host API's stream).
extern "C" PaError Pa_StartStream(PaStream* stream) {
    using Start = PaError (*)(PaStream*);
    static const Start library_start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "Pa_StartStream"));
    if (library_start == nullptr) return paInternalError;
    if (g_alsa_realtime >= 0 && Pa_GetStreamHostApiType(stream) == paALSA) {
        PaAlsa_EnableRealtimeScheduling(stream, g_alsa_realtime);
        std::fprintf(stderr, "mirror_probe: ALSA callback thread real-time scheduling %s\n",
                     g_alsa_realtime ? "on" : "off");
    }
    return library_start(stream);
}

namespace {

using bench::block_end_signals;
using bench::wait_for_end;

// The audio library with each device's suggested latencies replaced (see --latency).
class LatencyOverride : public brevanta::AudioLibrary {
public:
    LatencyOverride(brevanta::AudioLibrary& real, std::string setting) : real_(real), setting_(std::move(setting)) {}
    int device_count() override { return real_.device_count(); }
    brevanta::DeviceInfo device_info(int index) override {
        brevanta::DeviceInfo info = real_.device_info(index);
        for (brevanta::DefaultLatency* l : {&info.input_latency, &info.output_latency}) {
            if (setting_ == "program") break;
            if (setting_ == "high") l->low = l->high;
            else if (setting_ == "low") l->high = l->low;
            else l->low = l->high = std::atof(setting_.c_str()) / 1000.0;
        }
        return info;
    }
    brevanta::HostApiInfo host_api_info(int hostapi) override { return real_.host_api_info(hostapi); }
    bool input_supported(const brevanta::StreamSide& input, double rate) override {
        return real_.input_supported(input, rate);
    }
    bool output_supported(const brevanta::StreamSide& output, double rate) override {
        return real_.output_supported(output, rate);
    }
    std::unique_ptr<brevanta::AudioStream> open_duplex(const brevanta::StreamSide& input,
                                                       const brevanta::StreamSide& output, double rate,
                                                       brevanta::StreamState& state) override {
        std::fprintf(stderr, "mirror_probe: suggested latency %.2f ms in, %.2f ms out\n", input.latency * 1000,
                     output.latency * 1000);
        return real_.open_duplex(input, output, rate, state);
    }

private:
    brevanta::AudioLibrary& real_;
    std::string setting_;
};

// The console goes to standard error so that standard output holds the program's own lines.
class StderrConsole : public brevanta::Console {
public:
    void log(std::string_view message, brevanta::ConsoleTag tag) override {
        const std::string_view name = brevanta::tag_name(tag);
        std::fprintf(stderr, "[%.*s] %.*s\n", int(name.size()), name.data(), int(message.size()), message.data());
    }
    void update_status(brevanta::MirrorStatus status) override {
        std::fprintf(stderr, "[status] %d\n", static_cast<int>(status));
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::string prefix = "CABLE In 16ch (16ch)";
    std::string latency = "program";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (key == "--label-prefix") prefix = argv[i + 1];
        else if (key == "--latency") latency = argv[i + 1];
        else if (key == "--alsa-realtime") {
            const std::string value = argv[i + 1];
            if (value == "on") g_alsa_realtime = 1;
            else if (value == "off") g_alsa_realtime = 0;
            else if (value == "program") g_alsa_realtime = -1;
            else {
                std::fprintf(stderr, "mirror_probe: --alsa-realtime takes program, on or off\n");
                return 2;
            }
        }
        else {
            std::fprintf(stderr, "mirror_probe: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const sigset_t end_signals = block_end_signals();

    LatencyOverride override_latency(brevanta::portaudio_library(), latency);

    StderrConsole console;
    brevanta::LocalMirrorHost host(override_latency);
    brevanta::MirrorController mirror(host, &console);
    const auto options = mirror.get_output_devices();
    const brevanta::SourceOption* chosen = nullptr;
    for (const auto& option : options) {
        if (option.label.rfind(prefix, 0) == 0) {
            chosen = &option;
            break;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "mirror_probe: no entry starts with '%s' (%zu entries)\n", prefix.c_str(), options.size());
        return 1;
    }
    mirror.select_source(*chosen);
    mirror.startMirroring();
    if (!mirror.running()) {
        std::fprintf(stderr, "mirror_probe: the mirror did not start\n");
        return 1;
    }
    std::printf("ready %ld\n", static_cast<long>(getpid()));
    std::fflush(stdout);

    wait_for_end(end_signals, seconds);
    mirror.stopMirroring();
    std::fflush(stdout);
    _exit(0);  // like the program: never tear the audio library down
}
