#pragma once
// How often each thread of some processes wakes, and how much CPU it takes, over a window of
// time, from the kernel's own counts in /proc (Linux).
//
// A wake-up is counted as a voluntary context switch (voluntary_ctxt_switches in
// /proc/<pid>/task/<tid>/status): the thread gave up the CPU because it waited (a sleep, a
// futex, a poll, a read with nothing to read), and every such wait ends with the thread being
// woken, by a timer or by another thread or process. So a thread's voluntary switches over the
// window are its sleeps, and each one is a wake-up; a thread that waits once for the whole window
// counts none. Involuntary switches (nonvoluntary_ctxt_switches: the scheduler took the CPU from
// a thread that wanted to go on) are no wake-ups: they are shown apart as preemptions.
//
// CPU time is the thread's scheduler time (the first field of /proc/<pid>/task/<tid>/schedstat,
// nanoseconds); where that file is missing, utime + stime of its stat (clock ticks, 10 ms apart).
//
// The window samples every thread at its start, every interval and at its end. A thread that
// starts during the window counts everything from its start (all of its switches and time are
// inside the window); a thread that ends during the window counts up to the last sample that saw
// it, so at most one interval of its life is lost; each thread says how long of the window it
// lived. A thread that lives less than one interval between two samples is not seen at all.

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct ThreadCounts {
    pid_t pid = 0, tid = 0;
    std::string name;  // comm: at most 15 characters; what pthread_setname_np set, else the program's
    unsigned long long voluntary = 0, involuntary = 0, cpu_ns = 0;
    unsigned long long start_ticks = 0;  // when it started, clock ticks since boot (stat's 22nd field)
};

// Every thread of each process, and of each of its children whose name is child_name (none when
// child_name is empty). Processes and threads that are gone, or go while they are read, are left
// out. Each entry's pid is the process the thread belongs to; parent_of maps a child found so to
// the pid it was found under.
std::vector<ThreadCounts> read_threads(const std::vector<pid_t>& pids, const std::string& child_name,
                                       std::map<pid_t, pid_t>* parent_of = nullptr);

// One thread's figures over a window.
struct ThreadFigures {
    pid_t pid = 0, tid = 0;
    std::string name;
    bool main = false;                    // the process's first thread (tid == pid)
    long long wakeups = 0, preemptions = 0;
    double cpu_ms = 0;
    double lived_s = 0;                   // how much of the window it lived
    bool from_start = false, to_end = false;  // alive at the window's first / last sample
};

struct ProcessFigures {
    pid_t pid = 0, parent = 0;            // parent: the pid it was found under as a child, else 0
    std::string name;                     // its first thread's name, or its first thread seen
    int threads = 0;
    long long wakeups = 0;
    double cpu_ms = 0;
};

class WakeupWindow {
public:
    WakeupWindow(std::vector<pid_t> pids, std::string child_name);

    // The first call opens the window; each later one moves its end.
    void sample();

    double seconds() const { return last_s_ - first_s_; }
    std::vector<ThreadFigures> threads() const;     // ordered by pid, then tid
    std::vector<ProcessFigures> processes() const;  // ordered by pid

private:
    struct Seen {
        ThreadCounts first, last;
        bool from_start = false;
        double first_s = 0, last_s = 0;  // the samples that saw it first and last (boot seconds)
    };
    std::vector<pid_t> pids_;
    std::string child_name_;
    std::map<std::pair<pid_t, unsigned long long>, Seen> seen_;  // by (tid, start): a tid can be reused
    std::map<pid_t, pid_t> parent_of_;
    int samples_ = 0;
    double first_s_ = 0, last_s_ = 0;
};

}  // namespace bench
