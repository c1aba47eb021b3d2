// The floor for the mirror's CPU time and glitches: the least a JACK client can do to mirror the
// cable, i.e. copy CABLE Out 16ch:out_1/2 to system:playback_1/2 with memcpy, nothing else.
//
//   jack_copy_floor [--seconds S] [--from CLIENT] [--to CLIENT] [--name CLIENT] [--observe]
//
// Prints "ready <pid>" once connected and "xruns N" (the server's xrun notifications) at the end.
// With --observe it copies nothing and only counts the server's xruns beside another client.
// --name sets its JACK client name (default bv_copy_floor, or bv_xrun_observer with --observe),
// so that two copy clients can run side by side.
#include "run_until_signal.h"
#include <jack/jack.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<unsigned long> g_xruns{0};
jack_port_t* g_in[2];
jack_port_t* g_out[2];

using bench::block_end_signals;
using bench::wait_for_end;

int process(jack_nframes_t frames, void*) {
    for (int c = 0; c < 2; ++c) {
        std::memcpy(jack_port_get_buffer(g_out[c], frames), jack_port_get_buffer(g_in[c], frames),
                    frames * sizeof(jack_default_audio_sample_t));
    }
    return 0;
}

int on_xrun(void*) {
    g_xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::string from = "CABLE Out 16ch", to = "system";
    bool observe = false;
    std::string name;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--observe") {
            observe = true;
            --i;
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "jack_copy_floor: %s needs a value\n", argv[i]);
            return 2;
        } else if (key == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (key == "--from") from = argv[i + 1];
        else if (key == "--to") to = argv[i + 1];
        else if (key == "--name") name = argv[i + 1];
        else {
            std::fprintf(stderr, "jack_copy_floor: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const sigset_t end_signals = block_end_signals();

    jack_status_t status{};
    jack_client_t* client = jack_client_open(!name.empty() ? name.c_str() : observe ? "bv_xrun_observer" : "bv_copy_floor",
                                              JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "jack_copy_floor: no JACK server (status 0x%x)\n", unsigned(status));
        return 1;
    }
    for (int c = 0; c < 2 && !observe; ++c) {
        g_in[c] = jack_port_register(client, ("in_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                     JackPortIsInput, 0);
        g_out[c] = jack_port_register(client, ("out_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                      JackPortIsOutput, 0);
    }
    if (!observe) jack_set_process_callback(client, process, nullptr);
    jack_set_xrun_callback(client, on_xrun, nullptr);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "jack_copy_floor: cannot activate\n");
        return 1;
    }
    for (int c = 0; c < 2 && !observe; ++c) {
        const std::string source = from + ":out_" + std::to_string(c + 1);
        const std::string speaker = to + ":playback_" + std::to_string(c + 1);
        if (jack_connect(client, source.c_str(), jack_port_name(g_in[c])) != 0 ||
            jack_connect(client, jack_port_name(g_out[c]), speaker.c_str()) != 0) {
            std::fprintf(stderr, "jack_copy_floor: cannot connect %s -> us -> %s\n", source.c_str(), speaker.c_str());
            return 1;
        }
    }
    std::printf("ready %ld\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    wait_for_end(end_signals, seconds);
    jack_deactivate(client);
    std::printf("xruns %lu\n", g_xruns.load());
    std::fflush(stdout);
    // No jack_client_close (see the recorder in tests/support/jack_rig.cpp): closing while other
    // clients leave can hang this client and the server together. Ending the process ends the
    // connection, and the server removes the client.
    _exit(0);
}
