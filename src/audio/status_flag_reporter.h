#pragma once

#include "audio/mirror_callback.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace brevanta {

// The status-flag line for the flags counted between two readings, or "" when none came, e.g.
// "Stream status: input overflow (2 blocks), output underflow (1 block)".
std::string describe_new_flags(const MirrorCallback::Counts& before, const MirrorCallback::Counts& now);

// Watches a mirror's flag counters from its own thread and writes a status-flag line to
// standard output whenever new flags were counted. It looks once a second: often enough for
// someone reading the console, and rarely enough that its wake-ups cost next to nothing beside
// the audio thread's. It counts from zero: every flag the callback state ever counted is
// reported, also one counted before the reporter was made (build it before the stream starts).
// Stopping writes what is still pending.
class StatusFlagReporter {
public:
    explicit StatusFlagReporter(const MirrorCallback& callback,
                                std::chrono::milliseconds interval = std::chrono::seconds(1));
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
    MirrorCallback::Counts last_{};  // what has been reported so far
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brevanta
