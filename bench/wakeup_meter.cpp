// How often each thread of some processes wakes, and how much of a core they take, over a window
// (what is counted and how: thread_wakeups.h).
//
//   wakeup_meter [--seconds S] [--interval-ms MS] [--children NAME] PID...
//
// Measures the given processes, and with --children also each of their children named NAME (the
// window's audio engine, bv-engine), for S seconds (default 20), sampling every MS milliseconds
// (default 100: a thread that ends during the window loses at most that much of its life). Prints,
// in the results folder's record form (key=value words; a space or '=' in a thread's name reads
// as '_'):
//
//   window seconds=20.00 samples=201
//   thread pid=P tid=T name=N main=1 wakeups=10 per_s=0.50 preempted=0 cpu_ms=0.118 lived_s=20.00 from_start=1 to_end=1
//   process pid=P parent=0 name=N threads=4 wakeups=12 per_s=0.60 cpu_ms=0.250 cpu_percent=0.00125
//
// per_s is over the whole window, so a process's threads' rates add up to its own; lived_s says
// how much of the window a thread lived (less for one that started or ended in it). A process
// with no thread seen has no lines. The meter's own sampling wakes only the meter.
#include "thread_wakeups.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string word(std::string name) {
    for (char& c : name)
        if (c == ' ' || c == '=' || c == '\t' || c == '\n') c = '_';
    return name.empty() ? "_" : name;
}

void sleep_until(const timespec& at) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    long interval_ms = 100;
    std::string children;
    std::vector<pid_t> pids;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        char* end = nullptr;
        if (key == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (key == "--interval-ms" && i + 1 < argc) interval_ms = std::atol(argv[++i]);
        else if (key == "--children" && i + 1 < argc) children = argv[++i];
        else if (const long pid = std::strtol(argv[i], &end, 10); *end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
        else {
            std::fprintf(stderr, "wakeup_meter: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (pids.empty() || seconds <= 0 || interval_ms <= 0) {
        std::fprintf(stderr, "usage: wakeup_meter [--seconds S] [--interval-ms MS] [--children NAME] PID...\n");
        return 2;
    }

    bench::WakeupWindow window(pids, children);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long long steps = static_cast<long long>(seconds * 1000 / static_cast<double>(interval_ms) + 0.5);
    window.sample();
    for (long long k = 0; k < steps; ++k) {
        next.tv_nsec += interval_ms * 1'000'000;
        next.tv_sec += next.tv_nsec / 1'000'000'000;
        next.tv_nsec %= 1'000'000'000;
        sleep_until(next);
        window.sample();
    }

    const double s = window.seconds();
    std::printf("window seconds=%.2f samples=%lld\n", s, steps + 1);
    for (const bench::ThreadFigures& t : window.threads()) {
        std::printf("thread pid=%d tid=%d name=%s main=%d wakeups=%lld per_s=%.2f preempted=%lld cpu_ms=%.3f lived_s=%.2f "
                    "from_start=%d to_end=%d\n",
                    t.pid, t.tid, word(t.name).c_str(), t.main ? 1 : 0, t.wakeups, s > 0 ? t.wakeups / s : 0.0,
                    t.preemptions, t.cpu_ms, t.lived_s, t.from_start ? 1 : 0, t.to_end ? 1 : 0);
    }
    for (const bench::ProcessFigures& p : window.processes()) {
        std::printf("process pid=%d parent=%d name=%s threads=%d wakeups=%lld per_s=%.2f cpu_ms=%.3f cpu_percent=%.5f\n",
                    p.pid, p.parent, word(p.name).c_str(), p.threads, p.wakeups, s > 0 ? p.wakeups / s : 0.0, p.cpu_ms,
                    s > 0 ? p.cpu_ms / (s * 1000) * 100 : 0.0);
    }
    return 0;
}
