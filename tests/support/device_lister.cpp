// Lists what the audio library offers, one "host API: device (in, out)" line each: a plain JACK
// client, started as the program is, for the tests of the program's plain start and of two
// engines on one server.
#include <portaudio.h>

#include <unistd.h>

#include <cstdio>

int main() {
    if (Pa_Initialize() != paNoError) return 1;
    for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        std::printf("%s: %s (%d, %d)\n", host ? host->name : "?", info->name, info->maxInputChannels,
                    info->maxOutputChannels);
    }
    std::fflush(stdout);
    _exit(0);  // as the program does: the library is not torn down
}
