#pragma once

#include "audio/mirror_callback.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace brevanta {

// The status-flag line for the flags counted between two readings, or "" when none came, e.g.
// "Stream status: input overflow (2 blocks), output underflow (1 block)".
std::string describe_new_flags(const MirrorCallback::Counts& before, const MirrorCallback::Counts& now);

// Watches a mirror's flag counters from its own thread and writes a status-flag line to
// standard output whenever new flags were counted. It sleeps without a timer until the callback
// counts a flagged block (the callback's flag_signal()), writes the line at once, and then waits
// an interval before it looks again, so that a burst of flagged blocks makes one line an interval
// rather than one a block. While the stream runs clean it never wakes. It counts from zero: every
// flag the callback state ever counted is reported, also one counted before the reporter was made
// (build it before the stream starts). Stopping writes what is still pending.
class StatusFlagReporter {
public:
    // Each line goes to `write` when given, else to standard output.
    using LineWriter = std::function<void(std::string_view)>;

    explicit StatusFlagReporter(const MirrorCallback& callback,
                                std::chrono::milliseconds interval = std::chrono::seconds(1), LineWriter write = {});
    ~StatusFlagReporter();

    StatusFlagReporter(const StatusFlagReporter&) = delete;
    StatusFlagReporter& operator=(const StatusFlagReporter&) = delete;

    // Ends the watching thread after a last report; called by the destructor too.
    void stop();

private:
    void run();
    void report();

    const MirrorCallback& callback_;
    const std::chrono::milliseconds interval_;
    const LineWriter write_;
    MirrorCallback::Counts last_{};  // what has been reported so far
    std::mutex mutex_;
    std::condition_variable wake_;  // ends the interval's wait when stopping
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace brevanta
