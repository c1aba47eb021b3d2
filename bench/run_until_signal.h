#pragma once
// How the benchmark clients run for a set time: they block SIGTERM and SIGINT before starting
// any thread, then sleep once until the time is up or one of those signals comes.

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

namespace bench {

// Blocks SIGTERM and SIGINT in every thread started from here on; wait_for_end takes them.
inline sigset_t block_end_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// One sleep until the time is up or a signal comes: no periodic wake-ups that would add to
// the CPU time being measured.
inline void wait_for_end(const sigset_t& set, double seconds) {
    timespec timeout{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (sigtimedwait(&set, nullptr, &timeout) < 0 && errno == EINTR) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        timeout = {static_cast<time_t>(left), static_cast<long>((left - static_cast<time_t>(left)) * 1e9)};
    }
}

}  // namespace bench
