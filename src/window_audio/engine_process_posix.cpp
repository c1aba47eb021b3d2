#include "window_audio/engine_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace brevanta {

namespace {

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), INT_MAX)));
}

// Sets a timer descriptor `after` from now (a zero disarms it).
void set_timer(int timer, std::chrono::milliseconds after) {
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
    due.it_value.tv_nsec = static_cast<long>(after.count() % 1000) * 1000000L;
    (void)::timerfd_settime(timer, 0, &due, nullptr);
}

class PosixEngine final : public EngineProcess {
public:
    // `ready` is an epoll descriptor over the channel `fd` and the deadline's timer `deadline`.
    PosixEngine(pid_t pid, int fd, int deadline, int ready) : pid_(pid), fd_(fd), deadline_(deadline), ready_(ready) {}
    ~PosixEngine() override {
        kill();
        ::close(ready_);
        ::close(deadline_);
        ::close(fd_);
    }

    Read read(std::string& into, std::chrono::milliseconds wait) override {
        if (closed_) return Read::closed;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        if (ready <= 0) return Read::nothing;
        char buffer[65536];
        bool got = false;
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                into.append(buffer, static_cast<size_t>(n));
                got = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return got ? Read::data : Read::nothing;
            closed_ = true;  // end of file or a broken channel: what came before it is in `into`
            return Read::closed;
        }
    }

    bool write(std::string_view bytes, std::chrono::milliseconds wait) override {
        if (closed_) return false;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
                continue;
            }
            closed_ = true;
            return false;
        }
        return true;
    }

    void kill() override {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);  // a stopped process ends too
        // Reaped on a thread of its own: an engine stuck in the kernel (a driver hanging in a
        // call, a core being written) may take long to end, and nobody waits for it. Until it is
        // reaped its zombie keeps the process id, so no other process can take it meanwhile.
        const pid_t pid = pid_;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
        pid_ = -1;
        closed_ = true;
    }

    long pid() const override { return pid_; }
    int readable_fd() const override { return ready_; }

    void arm_deadline(std::chrono::milliseconds after) override {
        armed_ = true;
        set_timer(deadline_, std::max(after, std::chrono::milliseconds(1)));
    }
    void disarm_deadline() override {
        armed_ = false;
        set_timer(deadline_, std::chrono::milliseconds(0));
    }
    bool deadline_passed() override {
        // Read whenever it came, so that it wakes the window once: an engine's push that came
        // after disarm_deadline() arms the timer again, and its coming then means nothing.
        uint64_t expirations = 0;
        const bool came = ::read(deadline_, &expirations, sizeof expirations) == sizeof expirations;
        return came && armed_;
    }

private:
    pid_t pid_;
    int fd_;
    int deadline_;
    int ready_;
    bool closed_ = false;
    bool armed_ = false;
};

// An epoll descriptor over `a` and `b`, readable while either is; -1 when none can be made.
int ready_when_either(int a, int b) {
    const int ready = ::epoll_create1(EPOLL_CLOEXEC);
    if (ready < 0) return -1;
    for (const int fd : {a, b}) {
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.fd = fd;
        if (::epoll_ctl(ready, EPOLL_CTL_ADD, fd, &watch) != 0) {
            ::close(ready);
            return -1;
        }
    }
    return ready;
}

}  // namespace

bool EngineProcess::has_readable_fd() { return true; }

std::string engine_path_beside_executable() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return kEngineFileName;  // cannot happen on Linux; start() then reports the failure
    return (self.parent_path() / kEngineFileName).string();
}

std::unique_ptr<EngineProcess> EngineProcess::start(const std::string& path) {
    if (path.empty() || path.front() != '/') throw std::runtime_error("the audio engine's path is not absolute");
    if (::access(path.c_str(), X_OK) != 0) {
        throw std::runtime_error("cannot start the audio engine " + path + ": " + std::strerror(errno));
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        throw std::runtime_error(std::string("cannot make the audio engine's channel: ") + std::strerror(errno));
    }
    // The engine's deadline, handed on as its descriptor 3, and what the window waits on.
    const int deadline = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const int ready = deadline < 0 ? -1 : ready_when_either(pair[0], deadline);
    if (ready < 0) {
        const int e = errno;
        ::close(pair[0]), ::close(pair[1]);
        if (deadline >= 0) ::close(deadline);
        throw std::runtime_error(std::string("cannot make the audio engine's deadline: ") + std::strerror(e));
    }
    // Everything the child needs is made before fork: between fork and exec it may only make
    // calls that are safe in a copy of a threaded process.
    const pid_t parent = ::getpid();
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(pair[0]), ::close(pair[1]), ::close(deadline), ::close(ready);
        throw std::runtime_error(std::string("cannot start the audio engine: ") + std::strerror(e));
    }
    if (pid == 0) {
#ifdef __linux__
        // Dies with the window's process, however that ends; and if it already has, at once.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        if (::getppid() != parent) ::_exit(127);
        // The channel is the engine's standard input and output, the deadline its descriptor 3
        // (dup2 clears close-on-exec). The deadline is moved out of the way first: it may itself
        // be 3, which dup2 onto itself would leave to close on exec.
        const int moved = ::fcntl(deadline, F_DUPFD_CLOEXEC, 10);
        if (moved < 0 || ::dup2(pair[1], 0) < 0 || ::dup2(pair[1], 1) < 0 || ::dup2(moved, 3) < 0) ::_exit(127);
        // Signals the window ignores or blocks are the engine's defaults again.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ::close(pair[1]);
    return std::make_unique<PosixEngine>(pid, pair[0], deadline, ready);
}

}  // namespace brevanta
