// The wake-up meter against threads whose wake-ups and CPU time are known: a thread that sleeps
// 100 ms twenty times wakes twenty times (10 a second) and takes next to no CPU; a thread that
// spins until it has taken 200 ms of CPU and ends is counted with up to that (less what it took in
// the last interval between two samples), wakes next to never, and is still counted after it has
// gone, for the part of the window it lived. The spinner counts its own CPU time, not the clock's:
// on a loaded machine it gets less CPU in the same stretch.
#include "thread_wakeups.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <map>

#include <chrono>
#include <thread>

namespace {

const bench::ThreadFigures* named(const std::vector<bench::ThreadFigures>& threads, const std::string& name) {
    for (const auto& t : threads)
        if (t.name == name) return &t;
    return nullptr;
}

TEST(ThreadWakeups, CountsAThreadOfKnownPeriodAndOneThatSpinsAndEnds) {
    bench::WakeupWindow window({getpid()}, "");
    window.sample();
    std::thread sleeper([] {
        pthread_setname_np(pthread_self(), "bv_sleeper");
        for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    std::thread spinner([] {
        pthread_setname_np(pthread_self(), "bv_spinner");
        // Bounded by the clock too, so that no load can keep it spinning past the window.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        timespec used{};
        do {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        } while (used.tv_sec * 1000 + used.tv_nsec / 1'000'000 < 200 && std::chrono::steady_clock::now() < give_up);
    });
    // The window's samples, 100 ms apart, for 2.5 s: the spinner ends within the first 1.5 s, the
    // sleeper after two seconds.
    for (int i = 0; i < 25; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window.sample();
    }
    sleeper.join();
    spinner.join();

    const auto threads = window.threads();
    ASSERT_GE(window.seconds(), 2.4);
    const auto* s = named(threads, "bv_sleeper");
    const auto* p = named(threads, "bv_spinner");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(s->from_start);  // both started after the first sample
    EXPECT_GE(s->wakeups, 18);
    EXPECT_LE(s->wakeups, 23);
    EXPECT_NEAR(s->lived_s, 2.0, 0.3);
    EXPECT_NEAR(static_cast<double>(s->wakeups) / s->lived_s, 10.0, 1.5);
    EXPECT_LT(s->cpu_ms, 20.0);

    EXPECT_FALSE(p->to_end);  // gone before the window's end, still counted
    // It spun until it had taken 200 ms; the samples about 100 ms apart (more on a loaded machine)
    // lose at most one interval of a thread that ends.
    EXPECT_GE(p->cpu_ms, 50.0);
    EXPECT_LE(p->cpu_ms, 300.0);
    EXPECT_LE(p->lived_s, 1.7);
    EXPECT_LE(p->wakeups, 3);

    // The process's figures are its threads' added up, the ended spinner's among them.
    const auto processes = window.processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].pid, getpid());
    long long wakeups = 0;
    double cpu = 0;
    for (const auto& t : threads) wakeups += t.wakeups, cpu += t.cpu_ms;
    EXPECT_EQ(processes[0].wakeups, wakeups);
    EXPECT_DOUBLE_EQ(processes[0].cpu_ms, cpu);
    EXPECT_EQ(processes[0].threads, static_cast<int>(threads.size()));
}

TEST(ThreadWakeups, FindsChildrenByNameOnlyAndLeavesOutAProcessThatIsGone) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();  // ended by the parent
        _exit(0);
    }
    std::map<pid_t, pid_t> parent_of;
    // The child is named as this test program is; under another name it is not looked at.
    const std::string own_name = [] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    }();
    bool found = false, other = false;
    for (const auto& t : bench::read_threads({getpid()}, own_name, &parent_of)) found = found || t.pid == child;
    for (const auto& t : bench::read_threads({getpid()}, "bv-engine")) other = other || t.pid == child;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(found);
    EXPECT_FALSE(other);
    EXPECT_EQ(parent_of[child], getpid());
    EXPECT_TRUE(bench::read_threads({child}, "").empty());
}

}  // namespace
