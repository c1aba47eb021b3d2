#include "engine/engine_endpoint.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace brevanta {

namespace {

// Where the window puts the deadline's timer as it starts the engine.
constexpr int kDeadlineFd = 3;

}  // namespace

std::optional<EngineEndpoint> EngineEndpoint::take_standard_streams() {
    struct stat in {};
    if (::fstat(0, &in) != 0 || !S_ISSOCK(in.st_mode)) return std::nullopt;
    const int channel = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (channel < 0) return std::nullopt;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) return std::nullopt;
    ::close(null);
    // The deadline is kept from any child a library may start.
    itimerspec left{};
    const bool deadline = ::timerfd_gettime(kDeadlineFd, &left) == 0 && ::fcntl(kDeadlineFd, F_SETFD, FD_CLOEXEC) == 0;
    return EngineEndpoint(channel, channel, deadline ? kDeadlineFd : -1);
}

void EngineEndpoint::keep_alive(std::chrono::milliseconds ahead) {
    if (deadline_ < 0) return;
    const long long ms = std::max<long long>(1, ahead.count());
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    due.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    (void)::timerfd_settime(static_cast<int>(deadline_), 0, &due, nullptr);
}

bool EngineEndpoint::read(std::string& into) {
    char buffer[4096];
    for (;;) {
        // Waits for something to read only: a thread blocked in read() on the channel would also
        // be woken each time the window takes what this engine wrote (the socket's room to write
        // comes back on the same wait queue).
        pollfd readable{static_cast<int>(in_), POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const ssize_t n = ::recv(static_cast<int>(in_), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool EngineEndpoint::write(std::string_view bytes) {
    std::lock_guard hold(writing_);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. After a
        // short send the loop goes on under the same lock: 3000 of 5000 bytes taken leaves 2000.
        const ssize_t n = ::send(static_cast<int>(out_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

}  // namespace brevanta
