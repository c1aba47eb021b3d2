/*
 * Snapshots thread counters from the text files under /proc and turns a series of snapshots into
 * differences over a window. Each sample() call takes one snapshot through read_threads and merges
 * it into seen_, which keeps a first and a last reading per thread. threads() subtracts the two,
 * and processes() sums those results by pid. Both read only what sample() stored, so they are
 * empty before its first call and can be called between samples.
 */
#include "thread_wakeups.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

// Keeps only names that are a positive number from end to end, which drops "." and "..". A folder
// that can't be opened gives an empty list, so a process that has gone simply has no threads.
std::vector<pid_t> numbered_entries(const std::string& folder) {
    std::vector<pid_t> out;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long n = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && n > 0) out.push_back(static_cast<pid_t>(n));
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

// Gives an empty string when the file can't be read; read_thread then finds no parenthesis in it
// and reports the thread as gone.
std::string first_line(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// One thread's counts; false when it is gone (or went while it was read).
bool read_thread(pid_t pid, pid_t tid, ThreadCounts& out) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    // stat: "tid (comm) state ppid ..."; comm may hold spaces and parentheses, so the fields are
    // counted from the last ')'. utime and stime are fields 14 and 15, starttime field 22.
    const std::string stat = first_line(task + "/stat");
    // For "42 (a) b) S 1" the outer parentheses are at 3 and 8, so the name is the 4 characters
    // "a) b".
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::istringstream rest(stat.substr(close + 1));
    // Slot 0 is padding too, so that an index equals the field's number; reading field 22
    // therefore needs at least 23 entries.
    std::vector<std::string> fields{"", "", ""};  // fields 1 to 2 are before it; field 3 is next
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() <= 22) return false;
    out.pid = pid;
    out.tid = tid;
    out.name = stat.substr(open + 1, close - open - 1);
    out.start_ticks = std::strtoull(fields[22].c_str(), nullptr, 10);
    const unsigned long long ticks =
        std::strtoull(fields[14].c_str(), nullptr, 10) + std::strtoull(fields[15].c_str(), nullptr, 10);

    std::ifstream status(task + "/status");
    bool voluntary = false, involuntary = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream words(line);
        std::string key;
        unsigned long long value = 0;
        if (!(words >> key >> value)) continue;
        if (key == "voluntary_ctxt_switches:") out.voluntary = value, voluntary = true;
        if (key == "nonvoluntary_ctxt_switches:") out.involuntary = value, involuntary = true;
    }
    // A thread that ends after its stat was read leaves no counts here. By then out is partly
    // filled, so the caller must drop it on false.
    if (!voluntary || !involuntary) return false;

    std::ifstream schedstat(task + "/schedstat");
    unsigned long long ns = 0;
    // At 100 ticks a second one tick is 10,000,000 ns, so 7 ticks become 70,000,000 ns.
    if (schedstat >> ns) out.cpu_ns = ns;
    else out.cpu_ns = ticks * (1'000'000'000ULL / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
    return true;
}

// The kernel lists children under the thread that created them, so every thread of the process has
// to be asked. Only direct children are found.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    for (const pid_t tid : numbered_entries("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/children");
        for (pid_t child; in >> child;) out.push_back(child);
    }
    return out;
}

// This clock has the same origin as a thread's start time in stat, which lets sample() compare the
// two.
double boot_seconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

std::vector<ThreadCounts> read_threads(const std::vector<pid_t>& pids, const std::string& child_name,
                                       std::map<pid_t, pid_t>* parent_of) {
    std::vector<std::pair<pid_t, pid_t>> processes;  // (pid, found under)
    for (const pid_t pid : pids) {
        processes.emplace_back(pid, 0);
        if (child_name.empty()) continue;
        for (const pid_t child : children_of(pid))
            if (first_line("/proc/" + std::to_string(child) + "/comm") == child_name) processes.emplace_back(child, pid);
    }
    std::vector<ThreadCounts> out;
    for (const auto& [pid, parent] : processes) {
        if (parent != 0 && parent_of) (*parent_of)[pid] = parent;
        for (const pid_t tid : numbered_entries("/proc/" + std::to_string(pid) + "/task")) {
            ThreadCounts counts;
            if (read_thread(pid, tid, counts)) out.push_back(std::move(counts));
        }
    }
    return out;
}

WakeupWindow::WakeupWindow(std::vector<pid_t> pids, std::string child_name)
    : pids_(std::move(pids)), child_name_(std::move(child_name)) {}

void WakeupWindow::sample() {
    const std::vector<ThreadCounts> now = read_threads(pids_, child_name_, &parent_of_);
    const double at = boot_seconds();
    // samples_ is already 1 for the rest of the first call, which the from_start test below relies
    // on.
    if (samples_++ == 0) first_s_ = at;
    last_s_ = at;
    for (const ThreadCounts& c : now) {
        // A reused tid comes with another start time and gets its own entry; otherwise one
        // thread's counts would be subtracted from another's, and the unsigned difference could
        // wrap.
        auto [it, fresh] = seen_.try_emplace({c.tid, c.start_ticks});
        Seen& s = it->second;
        if (fresh) {
            s.from_start = samples_ == 1;
            // A thread born after the first sample did all of its switching inside the window.
            s.first = s.from_start ? c : ThreadCounts{c.pid, c.tid, c.name, 0, 0, 0, c.start_ticks};
            // Start times are whole ticks, so one can fall just before the window: tick 12345 is
            // 123.45 s, and with a window opened at 123.457 s it is raised to that.
            s.first_s = s.from_start
                            ? at
                            : std::max(first_s_, static_cast<double>(c.start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)));
        }
        // A thread that has gone is not in the snapshot, so its entry keeps the last reading that
        // saw it.
        s.last = c;
        s.last_s = at;
    }
}

std::vector<ThreadFigures> WakeupWindow::threads() const {
    std::vector<ThreadFigures> out;
    for (const auto& [key, s] : seen_) {
        ThreadFigures f;
        f.pid = s.last.pid;
        f.tid = s.last.tid;
        f.name = s.last.name;
        f.main = f.tid == f.pid;
        f.wakeups = static_cast<long long>(s.last.voluntary - s.first.voluntary);
        f.preemptions = static_cast<long long>(s.last.involuntary - s.first.involuntary);
        f.cpu_ms = static_cast<double>(s.last.cpu_ns - s.first.cpu_ns) / 1e6;
        f.lived_s = std::max(0.0, s.last_s - s.first_s);
        f.from_start = s.from_start;
        // Exact comparison works because both values were copied from the same reading of the
        // clock in sample().
        f.to_end = s.last_s == last_s_;
        out.push_back(std::move(f));
    }
    // seen_ is ordered by tid first, which can mix the threads of different processes.
    std::sort(out.begin(), out.end(),
              [](const ThreadFigures& a, const ThreadFigures& b) { return std::pair(a.pid, a.tid) < std::pair(b.pid, b.tid); });
    return out;
}

std::vector<ProcessFigures> WakeupWindow::processes() const {
    std::map<pid_t, ProcessFigures> by_pid;
    for (const ThreadFigures& t : threads()) {
        ProcessFigures& p = by_pid[t.pid];
        // The first thread listed lends its name until the main thread, if it was seen, replaces
        // it.
        if (p.threads == 0 || t.main) p.name = t.name;
        p.pid = t.pid;
        const auto parent = parent_of_.find(t.pid);
        p.parent = parent == parent_of_.end() ? 0 : parent->second;
        // Counts each thread seen during the window, including those that ended, so it can exceed
        // the number alive at once.
        ++p.threads;
        p.wakeups += t.wakeups;
        p.cpu_ms += t.cpu_ms;
    }
    std::vector<ProcessFigures> out;
    for (auto& [pid, p] : by_pid) out.push_back(std::move(p));
    return out;
}

}  // namespace bench
