/*
 * Turns the callback's running flag counters into text lines from a separate thread. That thread
 * sleeps on the callback's signal until there is news, reports the difference from the last
 * reading, then pauses on wake_ for the interval. stop() has to end either sleep, and the loop
 * makes one more report before the thread exits.
 */
#include "audio/status_flag_reporter.h"

#include "common/stdout_lines.h"

#include <utility>

namespace brevanta {

namespace {
constexpr const char* kFlagNames[MirrorCallback::kFlagCount] = {
    "input underflow", "input overflow", "output underflow", "output overflow", "priming output"};
}

std::string describe_new_flags(const MirrorCallback::Counts& before, const MirrorCallback::Counts& now) {
    std::string line;
    for (int bit = 0; bit < MirrorCallback::kFlagCount; ++bit) {
        // The difference is taken modulo 2^32, so a 32-bit counter that wraps from 4294967295 to 1
        // still yields 2 blocks.
        const uint32_t added = now.per_flag[bit] - before.per_flag[bit];
        if (added == 0) continue;
        line += line.empty() ? "Stream status: " : ", ";
        line += kFlagNames[bit];
        line += " (" + std::to_string(added) + (added == 1 ? " block)" : " blocks)");
    }
    return line;
}

StatusFlagReporter::StatusFlagReporter(const MirrorCallback& callback, std::chrono::milliseconds interval,
                                       LineWriter write)
    : callback_(callback), interval_(interval), write_(std::move(write)), thread_([this] { run(); }) {}

StatusFlagReporter::~StatusFlagReporter() { stop(); }

void StatusFlagReporter::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the interval wait cannot test the flag, miss the
        // notification and then sleep its full time.
        stopping_.store(true, std::memory_order_seq_cst);
    }
    wake_.notify_all();
    callback_.flag_signal().raise();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void StatusFlagReporter::run() {
    WakeSignal& news = callback_.flag_signal();
    // Reports when flags come and once more when stopped: also when stop() came before this
    // thread got to run.
    for (;;) {
        // Armed before the conditions are read, so that a flag or a stop arriving between the
        // check and the wait is not slept through.
        const uint32_t seen = news.arm();
        if (!stopping_.load(std::memory_order_seq_cst) && callback_.flagged_blocks() == last_.flagged_blocks) {
            news.wait(seen);
        } else {
            news.disarm();
        }
        const bool stopping = stopping_.load(std::memory_order_seq_cst);  // the report below covers the stop
        report();
        if (stopping) return;
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, interval_, [this] { return stopping_.load(std::memory_order_relaxed); });
    }
}

void StatusFlagReporter::report() {
    const MirrorCallback::Counts now = callback_.counts();
    const std::string line = describe_new_flags(last_, now);
    // Stored even when there is no line to write, since run() compares flagged_blocks with it.
    // Only the watching thread uses last_, so it needs no lock.
    last_ = now;
    if (line.empty()) return;
    if (write_) write_(line);
    else print_line(line);
}

}  // namespace brevanta
