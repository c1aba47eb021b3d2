#pragma once

#include "engine/stream_state.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace brevanta {

// The status-flag line for the flags counted between two readings, or "" when none came, e.g.
// "Stream status: input overflow (2 blocks), output underflow (1 block)".
std::string describe_new_flags(const StreamState::Counts& before, const StreamState::Counts& now);

// Writes a status-flag line to standard output for the flags a mirror's callback counted since
// the last line. It has no thread of its own: the mirror's watch reads it on every tick
// (MirrorWatch), and its destructor writes what is still pending, after the stream's last block.
// A burst of flagged blocks makes one line an interval rather than one a block: the first
// reading that finds new flags writes them, and readings within `interval` after a line leave
// what came meanwhile for a later one. It counts from zero: every flag the stream state ever
// counted is reported, also one counted before the reporter was made. One thread at a time.
class StatusFlagReporter {
public:
    // Each line goes to `write` when given, else to standard output.
    using LineWriter = std::function<void(std::string_view)>;
    using Clock = std::chrono::steady_clock;

    explicit StatusFlagReporter(const StreamState& state,
                                std::chrono::milliseconds interval = std::chrono::seconds(1), LineWriter write = {});
    ~StatusFlagReporter();

    StatusFlagReporter(const StatusFlagReporter&) = delete;
    StatusFlagReporter& operator=(const StatusFlagReporter&) = delete;

    // Writes the line for the flags counted since the last line, unless a line was written less
    // than an interval before `now`.
    void report(Clock::time_point now = Clock::now());
    // Writes whatever is pending, interval or not; called by the destructor too.
    void report_rest();

private:
    bool write_new();  // the line for what came since the last one, if any; true when written

    const StreamState& state_;
    const std::chrono::milliseconds interval_;
    const LineWriter write_;
    StreamState::Counts last_{};  // what has been reported so far
    bool wrote_ = false;             // a line was written, at written_at_
    Clock::time_point written_at_{};
};

}  // namespace brevanta
