#include "ui/mirror_polling.h"

#include "window_audio/mirror_controller.h"

#include <algorithm>
#include <chrono>

namespace brevanta {

namespace {

// How often the engine's channel is read where nothing tells when it has written: a lost mirror
// is reported at most this much later than the engine finds it.
constexpr std::chrono::milliseconds kPollInterval{250};
// A deadline is never waited for longer than this at once (the clock is read afresh then).
constexpr std::chrono::milliseconds kLongestWait{5000};

}  // namespace

MirrorPolling::MirrorPolling(MirrorController& mirror, QObject* parent) : QObject(parent), mirror_(mirror) {
    timer_.setObjectName("mirror polling");  // what a test of the window looks for
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.setSingleShot(mirror_.polled_on_events());
    // A choice, a ⟳ or a Stop ends or starts engines outside poll(): followed before the event
    // loop waits again.
    mirror_.set_wake_changed([this] { rearm(); });
    rearm();
}

MirrorPolling::~MirrorPolling() { mirror_.set_wake_changed({}); }

void MirrorPolling::poll() {
    mirror_.poll();
    rearm();
}

void MirrorPolling::rearm() {
    if (!mirror_.polled_on_events()) {
        // Nothing tells when there is something to read: read every 250 ms while a mirror runs, a
        // source is awaited or anything is due, and not at all while nothing is mirrored.
        const bool busy = mirror_.running() || mirror_.awaited() || mirror_.next_due();
        if (!busy) timer_.stop();
        else if (!timer_.isActive()) timer_.start(kPollInterval);
        return;
    }
    const int fd = mirror_.wake_fd();
    if (fd != watched_fd_) {
        delete notifier_.data();
        watched_fd_ = fd;
        if (fd >= 0) {
            notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            QObject::connect(notifier_.data(), &QSocketNotifier::activated, this, [this] { poll(); });
        }
    }
    const std::optional<MirrorController::Clock::time_point> due = mirror_.next_due();
    if (!due) {
        timer_.stop();
        return;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - MirrorController::Clock::now());
    timer_.start(std::clamp(wait, std::chrono::milliseconds(0), kLongestWait));
}

}  // namespace brevanta
