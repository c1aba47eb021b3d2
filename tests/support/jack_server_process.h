#pragma once
// A JACK server of one test or one timer, under a name of its own, started and stopped through
// tests/support/jack_server.sh (BV_JACK_SERVER_SCRIPT, defined by the target), its state (pid,
// log, the script's output) in a folder of its own. Header-only.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <csignal>
#include <sys/wait.h>

namespace brevanta::testing {

class JackServerProcess {
public:
    JackServerProcess(std::string name, std::filesystem::path state)
        : name_(std::move(name)), state_(std::move(state)) {}
    ~JackServerProcess() { stop(); }
    JackServerProcess(const JackServerProcess&) = delete;
    JackServerProcess& operator=(const JackServerProcess&) = delete;

    bool start() { return run("start") == 0; }
    void stop() { run("stop"); }
    // A killed server leaves its registry entry and shared memory (about 100 MB) behind; the
    // next server of any name frees what dead servers left, so one is started and stopped.
    void clean_up_after_kill() {
        if (killed_ && start()) stop();
        killed_ = false;
    }
    // Sends `signal` (SIGTERM: the server shuts down and tells its clients; SIGKILL: it crashes).
    bool signal(int signal) {
        pid_ = 0;
        std::ifstream(state_ / "pid") >> pid_;
        if (pid_ <= 0 || ::kill(pid_, signal) != 0) return false;
        killed_ = true;
        return true;
    }
    // Returns once the signalled server is reaped, false after 10 s: until then JACK counts the
    // name as taken, and the machine's init may take a few seconds to reap it.
    bool wait_reaped() {
        const auto gone = [this] { return !std::filesystem::exists("/proc/" + std::to_string(pid_)); };
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); !gone();) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // SIGKILL, as when the server crashes, and the wait until it is reaped.
    bool kill_hard() { return signal(SIGKILL) && wait_reaped(); }

    const std::string& name() const { return name_; }
    // What the script printed on its last run: on a failed start, why, and the server's log.
    std::string last_output() const {
        std::ifstream in(output_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path output_file() const { return state_ / "script-output.txt"; }
    int run(const char* action) {
        std::error_code ignored;
        std::filesystem::create_directories(state_, ignored);
        const std::string command = "sh '" BV_JACK_SERVER_SCRIPT "' " + std::string(action) + " '" + state_.string() +
                                    "' '" + name_ + "' >'" + output_file().string() + "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string name_;
    std::filesystem::path state_;
    bool killed_ = false;
    pid_t pid_ = 0;
};

}  // namespace brevanta::testing
