// Starts the audio engine beside itself as the window's process does, prints the engine's process
// id on standard output, and waits to be ended: a test ends it and watches the engine go too.
#include "window_audio/engine_mirror_host.h"
#include "window_audio/engine_process.h"

#include <cstdio>

#include <windows.h>

int main() {
    brevanta::EngineMirrorHost::Settings settings;
    settings.path = brevanta::engine_path_beside_executable();
    brevanta::EngineMirrorHost host(settings);
    std::printf("%ld\n", host.engine_pid());
    std::fflush(stdout);
    Sleep(INFINITE);
}
