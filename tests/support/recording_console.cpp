/*
 * Appends log lines and statuses to two separate lists under one mutex, so the order between a
 * line and a status is not kept.
 */
#include "support/recording_console.h"

namespace brevanta {

void PrintTo(MirrorStatus status, std::ostream* os) {
    // A value matching no case leaves the switch and prints as its number.
    switch (status) {
    case MirrorStatus::initializing: *os << "initializing"; return;
    case MirrorStatus::mirroring: *os << "mirroring"; return;
    case MirrorStatus::stopped: *os << "stopped"; return;
    case MirrorStatus::error: *os << "error"; return;
    }
    *os << "status " << static_cast<int>(status);
}

namespace testing {

void RecordingConsole::log(std::string_view message, ConsoleTag tag) {
    std::lock_guard lock(mutex_);
    // The view's characters may not outlive the call, so the line owns copies.
    lines_.push_back({std::string(message), std::string(tag_name(tag))});
}

void RecordingConsole::update_status(MirrorStatus status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
}

std::vector<RecordingConsole::Line> RecordingConsole::lines() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so callers can iterate while other threads
    // log.
    return lines_;
}

std::vector<MirrorStatus> RecordingConsole::statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

int RecordingConsole::count(std::string_view message) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // Only the whole text matches, whatever the tag: "stop" does not count "stopped".
    for (const auto& line : lines_) n += line.message == message ? 1 : 0;
    return n;
}

void RecordingConsole::clear() {
    std::lock_guard lock(mutex_);
    // One lock spans both clears, so no entry lands between them.
    lines_.clear();
    statuses_.clear();
}

}  // namespace testing
}  // namespace brevanta
