// Opens the mirror the way the window does (first matching entry of the selector's list, then
// select_source + startMirroring on the mirror's owner) without the window, and keeps it running for a while. The
// benchmarks measure the mirror stream's CPU time, status flags and latency through it.
//
//   mirror_probe [--seconds S] [--label-prefix TEXT]
//
// Prints "ready <pid>" once the mirror runs; the status-flag lines of the running mirror follow
// on standard output as the program writes them. Ends after S seconds (default 20) or on
// SIGTERM/SIGINT.
#include "run_until_signal.h"
#include "audio/mirror_controller.h"
#include "audio/portaudio_library.h"
#include "common/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

using bench::block_end_signals;
using bench::wait_for_end;

// The console goes to standard error so that standard output holds the program's own lines.
class StderrConsole : public brevanta::Console {
public:
    void log(std::string_view message, std::string_view tag) override {
        std::fprintf(stderr, "[%.*s] %.*s\n", int(tag.size()), tag.data(), int(message.size()), message.data());
    }
    void update_status(brevanta::MirrorStatus status) override {
        std::fprintf(stderr, "[status] %d\n", static_cast<int>(status));
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::string prefix = "CABLE In 16ch (16ch)";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (key == "--label-prefix") prefix = argv[i + 1];
        else {
            std::fprintf(stderr, "mirror_probe: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const sigset_t end_signals = block_end_signals();

    StderrConsole console;
    brevanta::MirrorController mirror(brevanta::portaudio_library(), &console);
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
