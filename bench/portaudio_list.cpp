// Listing floor: start PortAudio, list its devices, make the format checks given on the command
// line (format_checks.h; none for the start-up floor), and leave without terminating the library
// (as the program does).
//
//   portaudio_list [--check in|out:DEVICE:CHANNELS:RATE:LATENCY ...]
//
// Prints each device, then "checks <supported> of <asked>" when it was given checks.
#include "format_checks.h"

#include <portaudio.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<bench_checks::Check> checks;
    for (int i = 1; i < argc; ++i) {
        bench_checks::Check c;
        if (std::string(argv[i]) != "--check" || i + 1 >= argc || !bench_checks::parse(argv[++i], c)) {
            std::fprintf(stderr, "usage: portaudio_list [--check in|out:DEVICE:CHANNELS:RATE:LATENCY ...]\n");
            return 2;
        }
        checks.push_back(c);
    }
    if (Pa_Initialize() != paNoError) return 1;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info) std::printf("%d %s (%d in, %d out)\n", i, info->name, info->maxInputChannels, info->maxOutputChannels);
    }
    if (!checks.empty()) std::printf("checks %d of %zu\n", bench_checks::run(checks), checks.size());
    std::fflush(stdout);
    _exit(0);
}
