// Start-up floor: start PortAudio, list its devices, and leave without terminating it (as the
// program does).
#include <portaudio.h>

#include <unistd.h>

#include <cstdio>

int main() {
    if (Pa_Initialize() != paNoError) return 1;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info) std::printf("%d %s (%d in, %d out)\n", i, info->name, info->maxInputChannels, info->maxOutputChannels);
    }
    std::fflush(stdout);
    _exit(0);
}
