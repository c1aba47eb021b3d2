#include "app/old_instances.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <signal.h>
// glibc 2.36 declares the pidfd calls without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/types.h>
#include <unistd.h>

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

struct StatFields {
    char state = 0;
    unsigned long long start_ticks = 0;  // clock ticks after boot
};

// The state and start time from /proc/PID/stat; nullopt when the entry cannot be read.
std::optional<StatFields> read_stat(const std::string& pid_dir) {
    const auto stat = read_file(pid_dir + "/stat");
    if (!stat) return std::nullopt;
    // "pid (comm) state ppid ...": comm may itself hold spaces and parentheses, so the
    // remaining fields are read after the last ')'.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    StatFields out;
    fields >> out.state;
    // Field 3 is the state; starttime is field 22, i.e. 19 fields further on.
    std::string skipped;
    for (int field = 4; field < 22 && fields; ++field) fields >> skipped;
    fields >> out.start_ticks;
    if (!fields) return std::nullopt;
    return out;
}

// The real user id, the first value of the "Uid:" line in /proc/PID/status.
std::optional<uid_t> real_uid(const std::string& pid_dir) {
    std::ifstream in(pid_dir + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream values(line.substr(4));
        unsigned long long uid = 0;
        if (!(values >> uid)) return std::nullopt;
        return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

// Reads one /proc/PID entry of the user `owner`; nullopt when it belongs to another user, ended
// meanwhile, is a zombie or cannot be read.
std::optional<ProcessRecord> read_process(long pid, uid_t owner, double boot, long ticks_per_second) {
    const std::string dir = "/proc/" + std::to_string(pid);

    const auto uid = real_uid(dir);
    if (!uid || *uid != owner) return std::nullopt;

    const auto stat = read_stat(dir);
    if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;

    auto comm = read_file(dir + "/comm");
    if (!comm) return std::nullopt;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (comm->empty()) return std::nullopt;

    ProcessRecord record;
    record.pid = pid;
    record.name = full_name(dir, *comm);
    record.create_time = boot + static_cast<double>(stat->start_ticks) / static_cast<double>(ticks_per_second);
    record.start_stamp = stat->start_ticks;
    return record;
}

[[noreturn]] void throw_for(int error) {
    if (error == ESRCH || error == EPERM) throw ProcessUnreachable(std::strerror(error));
    throw std::runtime_error(std::strerror(error));
}

// Closes the pidfd on every way out.
class PidFd {
public:
    explicit PidFd(int fd) : fd_(fd) {}
    ~PidFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::vector<ProcessRecord> list_processes() {
    std::vector<ProcessRecord> processes;
    const auto boot = boot_time();
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    if (!boot || ticks_per_second <= 0) return processes;

    const uid_t owner = getuid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return processes;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        if (auto record = read_process(pid, owner, *boot, ticks_per_second)) processes.push_back(std::move(*record));
    }
    closedir(proc);
    return processes;
}

void terminate_process(const ProcessRecord& process) {
    // Never signal a process group, nor an id that was cut to fit.
    if (process.pid <= 0 || process.pid > std::numeric_limits<pid_t>::max()) {
        throw ProcessUnreachable("no such process");
    }
    const PidFd pinned(pidfd_open(static_cast<pid_t>(process.pid), 0));
    if (pinned.get() < 0) {
        // The id now names a thread of some process, not a process, so the listed one is gone.
        // Kernels report this as EINVAL, newer ones as ENOENT.
        if (errno == EINVAL || errno == ENOENT) {
            throw ProcessUnreachable("the process id now names a thread of another process");
        }
        throw_for(errno);
    }

    // The pidfd holds on to the process, not to its id. What /proc shows under the id is that
    // process's only while it still exists, so its start time is read first and the pinned
    // process asked for afterwards (signal 0 delivers nothing; EPERM also means it exists).
    const auto now = read_stat("/proc/" + std::to_string(process.pid));
    if (pidfd_send_signal(pinned.get(), 0, nullptr, 0) != 0 && errno != EPERM) throw_for(errno);
    if (!now || now->start_ticks != process.start_stamp) {
        // The listed process has ended and its id has been given to another one.
        throw ProcessUnreachable("the process id now names another process");
    }

    if (pidfd_send_signal(pinned.get(), SIGKILL, nullptr, 0) != 0) throw_for(errno);
}

}  // namespace brevanta
