#pragma once
// Starts jack_rig modes from tests and waits until they are ready. Header-only; the test
// target must define BV_JACK_RIG (bv_add_jack_gtest does) or pass the path explicitly.

#include "support/child_wait.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevanta::testing {

// One running jack_rig. Stopped with SIGTERM (and reaped) when the object goes away.
class RigProcess {
public:
#ifdef BV_JACK_RIG
    explicit RigProcess(std::vector<std::string> args) : RigProcess(BV_JACK_RIG, std::move(args)) {}
#endif
    RigProcess(const std::string& program, std::vector<std::string> args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (error != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        stdout_ = out[0];
    }
    ~RigProcess() { stop(); }
    RigProcess(const RigProcess&) = delete;
    RigProcess& operator=(const RigProcess&) = delete;

    // True once the rig printed "ready"; false if it exited or `timeout` passed first.
    bool wait_ready(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (output_.find("ready\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return false;  // the rig exited without getting ready
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads what the rig prints until it closes its output (it ended) or `timeout` passes; all
    // of its output so far is then in output().
    void read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (stdout_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Waits (bounded) for the rig to end by itself; returns its exit code, -1 on timeout or signal.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) { return wait_for_child(pid_, timeout); }

    // SIGTERM, then SIGKILL if it does not end within 5 s. Returns the exit code (-1 if killed).
    int stop() {
        int code = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            const pid_t pid = pid_;
            code = wait_exit(std::chrono::seconds(5));
            if (pid_ > 0) {
                ::kill(pid, SIGKILL);
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                pid_ = 0;
            }
        }
        if (stdout_ >= 0) close(stdout_);
        stdout_ = -1;
        return code;
    }

    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = 0;
    int stdout_ = -1;
    std::string output_;
};

}  // namespace brevanta::testing
