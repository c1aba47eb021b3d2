#pragma once
// What the timers that drive the program on a JACK server of their own share: the server, the
// test rig's cable, the copy-only PortAudio floor as a child, and the links a mirror makes.
// Header-only.
#include "support/jack_rig_process.h"
#include "support/jack_server_process.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>

namespace bench_jack {

namespace fs = std::filesystem;
using brevanta::testing::RigProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kCable = "CABLE In 16ch (16ch)";

inline long long ms_since(Clock::time_point since) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

struct Failed {
    std::string what;
};

// The timer's JACK server; a failure ends the run.
class Server {
public:
    Server(std::string name, fs::path state) : jack_(std::move(name), std::move(state)) {}
    void start() {
        jack_.clean_up_after_kill();
        if (!jack_.start()) throw Failed{"the JACK server did not start"};
    }
    void stop() { jack_.stop(); }
    // SIGKILL, as in a crash; wait_reaped() then waits until the process is gone (until then
    // JACK counts the name as taken).
    void kill_hard() {
        if (!jack_.signal(SIGKILL)) throw Failed{"no server to kill"};
    }
    void wait_reaped() {
        if (!jack_.wait_reaped()) throw Failed{"the killed server was not reaped"};
    }
    const std::string& name() const { return jack_.name(); }

private:
    brevanta::testing::JackServerProcess jack_;
};

// How many ports `port` is linked to; -1 when it cannot be asked or there is no such port.
inline int feeds_of(const char* port) {
    jack_client_t* listener = jack_client_open("recovery_listener", JackNoStartServer, nullptr);
    if (listener == nullptr) return -1;
    jack_port_t* found = jack_port_by_name(listener, port);
    const int feeds = found ? jack_port_connected(found) : -1;
    jack_client_close(listener);
    return feeds;
}
// How many ports feed the server's speaker (its first channel).
inline int speaker_feeds() { return feeds_of("system:playback_1"); }
// How many ports the cable's recording end (its first channel) feeds.
inline int cable_feeds() { return feeds_of("CABLE Out 16ch:out_1"); }

inline void wait_until_fed(int feeds, std::chrono::seconds bound, const char* what) {
    for (const auto end = Clock::now() + bound; speaker_feeds() < feeds;) {
        if (Clock::now() > end) throw Failed{what};
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// Until something links the cable to the speaker: the cable feeds a port and the speaker is fed.
inline void wait_until_linked(std::chrono::seconds bound, const char* what) {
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

inline std::vector<std::string> floor_args(bool report_end) {
    std::vector<std::string> args{BV_PORTAUDIO_COPY_FLOOR, "--seconds", "120"};
    if (report_end) args.push_back("--report-end");
    return args;
}

// The test rig's cable on the server that runs now; `what` names the moment in the failure.
inline std::unique_ptr<RigProcess> start_cable(const char* what) {
    auto cable = std::make_unique<RigProcess>(
        std::vector<std::string>{"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch"});
    if (!cable->wait_ready()) throw Failed{std::string("the cable did not start") + what};
    return cable;
}

// What both timers are told: --server NAME --state DIR [--runs N]; none when it is not that.
struct TimerArgs {
    std::string server;
    std::string state;
    int runs = 5;
};

inline std::optional<TimerArgs> timer_args(int argc, char** argv) {
    TimerArgs a;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--server") a.server = argv[i + 1];
        else if (key == "--state") a.state = argv[i + 1];
        else if (key == "--runs") a.runs = std::atoi(argv[i + 1]);
    }
    if (a.server.empty() || a.state.empty() || a.runs < 1) return std::nullopt;
    return a;
}

// This process, and what it starts, use the JACK server `name` and never start one; the floors
// list ALSA's devices too, through the test's ALSA configuration.
inline void use_server(const std::string& name) {
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("ALSA_CONFIG_PATH", BV_ALSA_CONFIG_PATH, 1);
}

// A run's failure as its record: "KIND run=K failed=<what, spaces as underscores>".
inline void print_failure(const char* kind, int run, std::string what) {
    std::replace(what.begin(), what.end(), ' ', '_');
    std::printf("%s run=%d failed=%s\n", kind, run, what.c_str());
    std::fflush(stdout);
}

}  // namespace bench_jack
