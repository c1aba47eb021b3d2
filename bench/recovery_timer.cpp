// How long a lost mirror takes to be found and to come back, through the real program (the
// window's start-up in tests/support/window_probe, with its audio engine), next to the least a
// PortAudio client can do in the same run:
//   - found: the JACK server is killed (SIGKILL, as in a crash) under a running mirror; the
//     program's "Mirror lost: " line against a copy-only PortAudio stream that runs beside it and
//     asks Pa_IsStreamActive every 10 ms (portaudio_copy_floor --report-end);
//   - back: the server and the cable are started again; the time until the program's mirror
//     feeds the speaker again (its ports connected to system:playback_1, with no action of the
//     user's), against a fresh copy-only PortAudio process started at that moment, as a user who
//     restarts by hand at best gets.
//
//   - the cable alone goes: the cable's JACK client is killed while the server runs on; the
//     program's "Mirror lost: " line (a PortAudio stream goes on calling back with silence, so
//     no floor of the library's own tells it at all), and once the cable is back, the time until
//     the program's mirror links the cable to the speaker again by itself, against a fresh
//     copy-only PortAudio process started at that moment.
//
//   recovery_timer --server NAME --state DIR [--runs N]
//
// Each run starts its own server under NAME (tests/support/jack_server.sh, state in DIR) and
// prints two lines: "recovery run=K loss_ms=… floor_loss_ms=… back_ms=… floor_back_ms=…" and
// "cable_recovery run=K loss_ms=… back_ms=… floor_back_ms=…". A part that fails prints
// "recovery run=K failed=<what>" (or "cable_recovery …") and the next one goes on.
#include "support/probe_process.h"
#include "jack_timer_support.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench_jack;
using brevanta::testing::ProbeProcess;

struct Figures {
    long long loss_ms = 0, floor_loss_ms = 0, back_ms = 0, floor_back_ms = 0;
};

// The program (the fault tests' probe) started on `server`, its start-up task done, and the
// cable chosen.
std::unique_ptr<ProbeProcess> start_mirroring_program(const Server& server, const fs::path& data) {
    auto probe = std::make_unique<ProbeProcess>(std::vector<std::string>{
        "JACK_DEFAULT_SERVER=" + server.name(), "JACK_NO_START_SERVER=1", "ALSA_CONFIG_PATH=" BV_ALSA_CONFIG_PATH,
        "QT_QPA_PLATFORM=offscreen", "LOCALAPPDATA=" + data.string()});
    if (!probe->wait_ready() || !probe->wait_for_prompt()) throw Failed{"the program did not start"};
    if (!probe->command("choose " + std::string(kCable))) throw Failed{"the choice got no answer"};
    return probe;
}

Figures one_run(Server& server, const fs::path& data) {
    Figures f;
    server.start();
    auto cable = start_cable("");
    const std::unique_ptr<ProbeProcess> program = start_mirroring_program(server, data);
    ProbeProcess& probe = *program;
    wait_until_fed(1, std::chrono::seconds(10), "the mirror does not feed the speaker");
    LineChild watcher(floor_args(true));
    if (!watcher.wait_for("ready", milliseconds(10000))) throw Failed{"the floor's stream did not start"};
    wait_until_fed(2, std::chrono::seconds(10), "the floor's stream does not feed the speaker");

    // Found: both watch the same crash, the floor on a thread of its own; each is timed from the
    // signal.
    std::atomic<long long> floor_loss{-1};
    const Clock::time_point killed = Clock::now();
    std::thread floor_watch([&] {
        if (watcher.wait_for("ended", milliseconds(10000))) floor_loss = ms_since(killed);
    });
    server.kill_hard();
    const auto lost = probe.wait_for_line_starting("Mirror lost: ", milliseconds(10000));
    f.loss_ms = ms_since(killed);
    floor_watch.join();
    server.wait_reaped();
    if (!lost) throw Failed{"the program reported no loss within 10 s"};
    if (floor_loss < 0) throw Failed{"the floor's stream did not end within 10 s"};
    f.floor_loss_ms = floor_loss;
    cable.reset();

    // Back: the program by itself.
    server.start();
    cable = start_cable(" again");
    const Clock::time_point back = Clock::now();
    wait_until_fed(1, std::chrono::seconds(60), "the mirror did not come back within 60 s");
    f.back_ms = ms_since(back);
    probe.command("close");
    probe.wait_exit(milliseconds(10000));

    // Back: a fresh copy-only process, after the same crash.
    server.kill_hard();
    server.wait_reaped();
    cable.reset();
    server.start();
    cable = start_cable(" for the floor");
    const Clock::time_point floor_back = Clock::now();
    LineChild fresh(floor_args(false));
    wait_until_fed(1, std::chrono::seconds(60), "the fresh floor process does not feed the speaker");
    f.floor_back_ms = ms_since(floor_back);
    return f;
}

struct CableFigures {
    long long loss_ms = 0, back_ms = 0, floor_back_ms = 0;
};

CableFigures cable_run(Server& server, const fs::path& data) {
    CableFigures f;
    server.start();
    auto cable = start_cable("");
    const std::unique_ptr<ProbeProcess> program = start_mirroring_program(server, data);
    ProbeProcess& probe = *program;
    wait_until_linked(std::chrono::seconds(10), "the mirror does not link the cable to the speaker");

    const Clock::time_point killed = Clock::now();
    ::kill(cable->pid(), SIGKILL);
    const auto lost = probe.wait_for_line_starting("Mirror lost: ", milliseconds(10000));
    f.loss_ms = ms_since(killed);
    if (!lost) throw Failed{"the program reported no loss within 10 s"};
    cable.reset();

    // Back: the program by itself.
    cable = start_cable(" again");
    const Clock::time_point back = Clock::now();
    wait_until_linked(std::chrono::seconds(60), "the mirror did not come back within 60 s");
    f.back_ms = ms_since(back);
    probe.command("close");
    probe.wait_exit(milliseconds(10000));

    // Back: a fresh copy-only process, after the same loss.
    ::kill(cable->pid(), SIGKILL);
    cable.reset();
    cable = start_cable(" for the floor");
    const Clock::time_point floor_back = Clock::now();
    LineChild fresh(floor_args(false));
    wait_until_linked(std::chrono::seconds(60), "the fresh floor process does not link the cable to the speaker");
    f.floor_back_ms = ms_since(floor_back);
    return f;
}

// One part of a run: its line, or its failure.
template <typename Part, typename Print>
bool run_part(const char* kind, int run, Part part, Print print) {
    try {
        print(part());
        std::fflush(stdout);
        return true;
    } catch (const Failed& e) {
        print_failure(kind, run, e.what);
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<TimerArgs> args = timer_args(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: recovery_timer --server NAME --state DIR [--runs N]\n");
        return 2;
    }
    use_server(args->server);
    const fs::path data = fs::path(args->state) / "data";
    fs::create_directories(data);
    Server server(args->server, args->state);
    const int runs = args->runs;
    int failed = 0;
    for (int run = 1; run <= runs; ++run) {
        const bool server_part = run_part("recovery", run, [&] { return one_run(server, data); }, [&](const Figures& f) {
            std::printf("recovery run=%d loss_ms=%lld floor_loss_ms=%lld back_ms=%lld floor_back_ms=%lld\n", run,
                        f.loss_ms, f.floor_loss_ms, f.back_ms, f.floor_back_ms);
        });
        // The server part ends with a server running: the cable part starts its own.
        server.kill_hard();
        server.wait_reaped();
        const bool cable_part =
            run_part("cable_recovery", run, [&] { return cable_run(server, data); }, [&](const CableFigures& f) {
                std::printf("cable_recovery run=%d loss_ms=%lld back_ms=%lld floor_back_ms=%lld\n", run, f.loss_ms,
                            f.back_ms, f.floor_back_ms);
            });
        server.kill_hard();
        server.wait_reaped();
        if (!server_part || !cable_part) ++failed;
    }
    return failed == runs ? 1 : 0;
}
