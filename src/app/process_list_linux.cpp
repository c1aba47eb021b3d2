#ifndef _WIN32

#include "app/old_instances.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include <dirent.h>

namespace brevanta {

namespace {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Seconds since the epoch at which the machine booted ("btime" in /proc/stat).
std::optional<double> boot_time() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("btime ", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
    }
    return std::nullopt;
}

// The kernel keeps at most 15 characters of the executable name in comm. When comm is that
// long it may have been cut, so the full name is taken from the base name of argv[0] — but only
// when that base name starts with the comm text; otherwise the program has rewritten its
// argv[0] (or exec'd through a link with another name) and comm is the more trustworthy one.
std::string full_name(const std::string& pid_dir, const std::string& comm) {
    constexpr std::size_t kCommLimit = 15;
    if (comm.size() < kCommLimit) return comm;
    const auto cmdline = read_file(pid_dir + "/cmdline");
    if (!cmdline || cmdline->empty()) return comm;
    std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
    const auto slash = argv0.rfind('/');
    if (slash != std::string::npos) argv0.erase(0, slash + 1);
    return argv0.rfind(comm, 0) == 0 ? argv0 : comm;
}

// Reads one /proc/PID entry; nullopt when it ended meanwhile, is a zombie or cannot be read.
std::optional<ProcessRecord> read_process(long pid, double boot, long ticks_per_second) {
    const std::string dir = "/proc/" + std::to_string(pid);

    const auto stat = read_file(dir + "/stat");
    if (!stat) return std::nullopt;
    // "pid (comm) state ppid ...": comm may itself hold spaces and parentheses, so the
    // remaining fields are read after the last ')'.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    char state = 0;
    fields >> state;
    if (!fields || state == 'Z' || state == 'X') return std::nullopt;
    // Field 3 is the state; starttime is field 22, i.e. 19 fields further on.
    std::string skipped;
    for (int field = 4; field < 22 && fields; ++field) fields >> skipped;
    unsigned long long start_ticks = 0;
    fields >> start_ticks;
    if (!fields) return std::nullopt;

    auto comm = read_file(dir + "/comm");
    if (!comm) return std::nullopt;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (comm->empty()) return std::nullopt;

    ProcessRecord record;
    record.pid = pid;
    record.name = full_name(dir, *comm);
    record.create_time = boot + static_cast<double>(start_ticks) / static_cast<double>(ticks_per_second);
    return record;
}

}  // namespace

std::vector<ProcessRecord> list_processes() {
    std::vector<ProcessRecord> processes;
    const auto boot = boot_time();
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    if (!boot || ticks_per_second <= 0) return processes;

    DIR* proc = opendir("/proc");
    if (proc == nullptr) return processes;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        if (auto record = read_process(pid, *boot, ticks_per_second)) processes.push_back(std::move(*record));
    }
    closedir(proc);
    return processes;
}

void terminate_process(long pid) {
    if (pid <= 0) throw ProcessUnreachable("no such process");  // never signal a process group
    if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) return;
    const int error = errno;
    if (error == ESRCH || error == EPERM) throw ProcessUnreachable(std::strerror(error));
    throw std::runtime_error(std::strerror(error));
}

}  // namespace brevanta

#endif  // !_WIN32
