#include "child_processes.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <thread>

#include <time.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevanta::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

pid_t spawn(const fs::path& program, const std::string& argv0) {
    std::string arg0 = argv0.empty() ? program.string() : argv0;
    char* argv[] = {arg0.data(), nullptr};
    // A freshly written file may still be open for writing in a child forked meanwhile.
    for (int attempt = 0;; ++attempt) {
        pid_t pid = 0;
        const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
        if (error == 0) return pid;
        if (error != ETXTBSY || attempt == 50) {
            throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
        }
        std::this_thread::sleep_for(10ms);
    }
}

char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot; -1 when unreadable.
long long start_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return std::stoll(field);
    }
    return -1;
}

long long boot_ticks_now() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long hz = sysconf(_SC_CLK_TCK);
    return static_cast<long long>(now.tv_sec) * hz + static_cast<long long>(now.tv_nsec) * hz / 1'000'000'000;
}

}  // namespace

void ChildProcesses::wait_past_start_of(pid_t pid) {
    const long long started = start_ticks(pid);
    if (started < 0) throw std::runtime_error("no start time for PID " + std::to_string(pid));
    for (auto deadline = std::chrono::steady_clock::now() + 10s; boot_ticks_now() <= started;) {
        if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("the clock does not move on");
        std::this_thread::sleep_for(1ms);
    }
}

// A root caller also starts copies as the other user: the folder is made where that user can
// reach it.
ChildProcesses::ChildProcesses() : folder_(geteuid() == 0 ? kOtherUser : geteuid()) {}

ChildProcesses::~ChildProcesses() {
    for (const pid_t pid : std::vector<pid_t>(children_)) kill_and_reap(pid);
}

fs::path ChildProcesses::stage(const std::string& file_name) {
    const fs::path copy = folder_.path() / file_name;
    if (!fs::exists(copy)) {
        fs::copy_file(BV_SLEEPER_CHILD, copy);
        fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
    }
    return copy;
}

pid_t ChildProcesses::start(const std::string& file_name, const std::string& argv0) {
    const pid_t pid = spawn(stage(file_name), argv0);
    children_.push_back(pid);
    return pid;
}

pid_t ChildProcesses::start_as(const std::string& file_name, uid_t uid, gid_t gid) {
    const fs::path copy = stage(file_name);
    const auto everyone_runs = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder_.path(), everyone_runs);
    fs::permissions(copy, everyone_runs);

    // The child reports a failed exec through a pipe that the exec itself closes, so reading
    // it to the end also waits until the new program runs.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string arg0 = copy.string();
    char* argv[] = {arg0.data(), nullptr};
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int error = 0;
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            error = errno;
        } else {
            execve(argv[0], argv, environ);
            error = errno;
        }
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    children_.push_back(pid);
    if (got > 0) {
        kill_and_reap(pid);
        throw std::runtime_error("user " + std::to_string(uid) + " cannot run " + copy.string() + ": " +
                                 std::strerror(error) + " (TMPDIR must lie in folders every user may enter)");
    }
    return pid;
}

pid_t ChildProcesses::start_zombie() {
    const pid_t pid = spawn("/bin/true", {});
    children_.push_back(pid);
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        if (process_state(pid) == 'Z') return pid;
        std::this_thread::sleep_for(5ms);
    }
    throw std::runtime_error("child did not become a zombie");
}

bool ChildProcesses::ended_by_signal(pid_t pid, int signal) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            forget(pid);
            return WIFSIGNALED(status) && WTERMSIG(status) == signal;
        }
        if (done < 0) return false;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool ChildProcesses::running(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0) {
        forget(pid);
        return false;
    }
    return ::kill(pid, 0) == 0;
}

bool ChildProcesses::survived(pid_t pid) {
    if (::kill(pid, SIGTERM) != 0) return false;
    return ended_by_signal(pid, SIGTERM);
}

void ChildProcesses::kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget(pid);
}

void ChildProcesses::forget(pid_t pid) {
    std::erase(children_, pid);
}

std::string run_as_user(uid_t uid, gid_t gid, const std::function<void()>& body) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stdout);  // the child must not write out the parent's buffered lines
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    std::string printed;
    char buffer[1024];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            printed.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost the child run as user " + std::to_string(uid));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        throw std::runtime_error("the child could not become user " + std::to_string(uid));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the child run as user " + std::to_string(uid) + " failed; it wrote: " + printed);
    }
    return printed;
}

}  // namespace brevanta::testing
