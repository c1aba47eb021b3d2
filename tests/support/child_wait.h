#pragma once
// Waiting, with a bound, for a child process the test started.

#include <chrono>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>

namespace brevanta::testing {

// Waits up to `timeout` for child `pid` to end. Returns its exit code and sets pid to 0, or -1
// when it was killed by a signal (pid set to 0) or is still running (pid kept).
inline int wait_for_child(pid_t& pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid > 0) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pid = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace brevanta::testing
