/*
 * Runs the watch thread's loop: wait for a tick, nudge or stop, have new flags reported, judge the
 * stream's health, then set the next deadline or hand over the finding and end. One mutex guards
 * the stop and nudge flags and the finding; callbacks run with it released.
 */
#include "engine/mirror_watch.h"

#include <utility>

namespace brevanta {

// thread_ is declared last, so the other members are ready before run() reads them.
MirrorWatch::MirrorWatch(const StreamState& state, Settings settings, OnLost on_lost, StatusFlagReporter* flags,
                         std::function<void()> on_tick)
    : state_(state), settings_(settings), on_lost_(std::move(on_lost)), flags_(flags), on_tick_(std::move(on_tick)),
      thread_([this] { run(); }) {}

MirrorWatch::~MirrorWatch() { stop(); }

std::optional<LostStream> MirrorWatch::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void MirrorWatch::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A callback may call stop() on the watch's own thread, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void MirrorWatch::nudge() {
    {
        std::lock_guard lock(mutex_);
        nudged_ = true;
    }
    wake_.notify_all();
}

void MirrorWatch::run() {
    LossJudge judge(settings_.limits, LossJudge::Clock::now());
    std::unique_lock lock(mutex_);
    // Every tick, or sooner when the judge says a stall may be found before then.
    LossJudge::Clock::time_point due = LossJudge::Clock::now() + settings_.tick;
    for (;;) {
        // The predicate also catches a stop or nudge that came during a callback, when nobody was
        // waiting to be notified.
        wake_.wait_until(lock, due, [this] { return stopping_ || nudged_; });
        if (stopping_) return;
        nudged_ = false;
        if (flags_) {
            lock.unlock();  // a line's writer may take its time: stop() need not wait for it
            flags_->report();
            lock.lock();
        }
        const StreamState::Health health = state_.health();
        const LossJudge::Clock::time_point now = LossJudge::Clock::now();
        const auto finding = judge.judge(health, now);
        if (!finding) {
            due = judge.next_reading(health, now, settings_.tick);
            if (on_tick_) {
                lock.unlock();
                on_tick_();
                lock.lock();
            }
            continue;
        }
        // Stored before unlocking, so lost() already has the finding when on_lost_ runs.
        lost_ = finding;
        lock.unlock();
        if (on_lost_) on_lost_(*finding);
        return;
    }
}

}  // namespace brevanta
