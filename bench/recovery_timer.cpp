// How long a lost mirror takes to be found and to come back, through the real program (the
// window's start-up in tests/faults/window_probe, with its audio engine), next to the least a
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
#include "faults/probe_process.h"
#include "support/jack_rig_process.h"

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

namespace fs = std::filesystem;
using brevanta::testing::ProbeProcess;
using brevanta::testing::RigProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kCable = "CABLE In 16ch (16ch)";

long long ms_since(Clock::time_point since) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

struct Failed {
    std::string what;
};

class Server {
public:
    Server(std::string name, fs::path state) : name_(std::move(name)), state_(std::move(state)) {}
    ~Server() { run("stop"); }
    void start() {
        // A killed server leaves its registry entry and shared memory behind; a start and stop
        // under the same name frees them before the real start.
        if (killed_) run("start"), run("stop");
        killed_ = false;
        if (run("start") != 0) throw Failed{"the JACK server did not start"};
    }
    // SIGKILL, as in a crash; wait_reaped() then waits until the process is gone (until then
    // JACK counts the name as taken).
    void kill_hard() {
        pid_ = 0;
        std::ifstream(state_ / "pid") >> pid_;
        if (pid_ <= 0 || ::kill(pid_, SIGKILL) != 0) throw Failed{"no server to kill"};
        killed_ = true;
    }
    void wait_reaped() {
        for (const auto end = Clock::now() + std::chrono::seconds(10); fs::exists("/proc/" + std::to_string(pid_));) {
            if (Clock::now() > end) throw Failed{"the killed server was not reaped"};
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    const std::string& name() const { return name_; }

private:
    int run(const char* action) {
        fs::create_directories(state_);
        const std::string command = "sh '" BV_JACK_SERVER_SCRIPT "' " + std::string(action) + " '" + state_.string() +
                                    "' '" + name_ + "' >'" + (state_ / "script-output.txt").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string name_;
    fs::path state_;
    bool killed_ = false;
    pid_t pid_ = 0;
};

// How many ports feed the server's speaker (system:playback_1); -1 when it cannot be asked.
int speaker_feeds() {
    jack_client_t* listener = jack_client_open("recovery_listener", JackNoStartServer, nullptr);
    if (listener == nullptr) return -1;
    jack_port_t* speaker = jack_port_by_name(listener, "system:playback_1");
    const int feeds = speaker ? jack_port_connected(speaker) : -1;
    jack_client_close(listener);
    return feeds;
}

// How many ports the cable's recording end (its first channel) feeds; -1 when there is none.
int cable_feeds() {
    jack_client_t* listener = jack_client_open("recovery_listener", JackNoStartServer, nullptr);
    if (listener == nullptr) return -1;
    jack_port_t* out = jack_port_by_name(listener, "CABLE Out 16ch:out_1");
    const int feeds = out ? jack_port_connected(out) : -1;
    jack_client_close(listener);
    return feeds;
}

void wait_until_fed(int feeds, std::chrono::seconds bound, const char* what) {
    for (const auto end = Clock::now() + bound; speaker_feeds() < feeds;) {
        if (Clock::now() > end) throw Failed{what};
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// Until something links the cable to the speaker: the cable feeds a port and the speaker is fed.
void wait_until_linked(std::chrono::seconds bound, const char* what) {
    for (const auto end = Clock::now() + bound; cable_feeds() < 1 || speaker_feeds() < 1;) {
        if (Clock::now() > end) throw Failed{what};
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// A child whose standard output is read line by line (the copy-only floor).
class LineChild {
public:
    explicit LineChild(std::vector<std::string> args) : rig_(args.front(), {args.begin() + 1, args.end()}) {}
    // Waits for a line that starts with `prefix`; false when the child ended or `bound` passed.
    bool wait_for(const std::string& prefix, milliseconds bound) {
        for (const auto end = Clock::now() + bound;;) {
            if (rig_.output().find(prefix) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            // read_to_end returns when the child closes its output or the time is up: read in
            // short slices so that a line is seen soon after it comes.
            rig_.read_to_end(std::min(left, milliseconds(5)));
        }
    }

private:
    RigProcess rig_;
};

std::vector<std::string> floor_args(bool report_end) {
    std::vector<std::string> args{BV_PORTAUDIO_COPY_FLOOR, "--seconds", "120"};
    if (report_end) args.push_back("--report-end");
    return args;
}

// The test rig's cable on the server that runs now; `what` names the moment in the failure.
std::unique_ptr<RigProcess> start_cable(const char* what) {
    auto cable = std::make_unique<RigProcess>(
        std::vector<std::string>{"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch"});
    if (!cable->wait_ready()) throw Failed{std::string("the cable did not start") + what};
    return cable;
}

struct Figures {
    long long loss_ms = 0, floor_loss_ms = 0, back_ms = 0, floor_back_ms = 0;
};

Figures one_run(Server& server, const fs::path& data) {
    Figures f;
    server.start();
    auto cable = start_cable("");
    const std::vector<std::string> env{"JACK_DEFAULT_SERVER=" + server.name(), "JACK_NO_START_SERVER=1",
                                       "ALSA_CONFIG_PATH=" BV_ALSA_CONFIG_PATH, "QT_QPA_PLATFORM=offscreen",
                                       "LOCALAPPDATA=" + data.string()};
    ProbeProcess probe(env);
    if (!probe.wait_ready() || !probe.wait_for_prompt()) throw Failed{"the program did not start"};
    if (!probe.command("choose " + std::string(kCable))) throw Failed{"the choice got no answer"};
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
    const std::vector<std::string> env{"JACK_DEFAULT_SERVER=" + server.name(), "JACK_NO_START_SERVER=1",
                                       "ALSA_CONFIG_PATH=" BV_ALSA_CONFIG_PATH, "QT_QPA_PLATFORM=offscreen",
                                       "LOCALAPPDATA=" + data.string()};
    ProbeProcess probe(env);
    if (!probe.wait_ready() || !probe.wait_for_prompt()) throw Failed{"the program did not start"};
    if (!probe.command("choose " + std::string(kCable))) throw Failed{"the choice got no answer"};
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
        std::string what = e.what;
        std::replace(what.begin(), what.end(), ' ', '_');
        std::printf("%s run=%d failed=%s\n", kind, run, what.c_str());
        std::fflush(stdout);
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, state;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--server") name = argv[i + 1];
        else if (key == "--state") state = argv[i + 1];
        else if (key == "--runs") runs = std::atoi(argv[i + 1]);
    }
    if (name.empty() || state.empty() || runs < 1) {
        std::fprintf(stderr, "usage: recovery_timer --server NAME --state DIR [--runs N]\n");
        return 2;
    }
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("ALSA_CONFIG_PATH", BV_ALSA_CONFIG_PATH, 1);  // the floor lists ALSA's devices too
    const fs::path data = fs::path(state) / "data";
    fs::create_directories(data);
    Server server(name, state);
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
