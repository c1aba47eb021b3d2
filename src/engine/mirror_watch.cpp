#include "engine/mirror_watch.h"

#include <utility>

namespace brevanta {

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
    for (;;) {
        wake_.wait_for(lock, settings_.tick, [this] { return stopping_ || nudged_; });
        if (stopping_) return;
        nudged_ = false;
        if (flags_) {
            lock.unlock();  // a line's writer may take its time: stop() need not wait for it
            flags_->report();
            lock.lock();
        }
        const auto finding = judge.judge(state_.health(), LossJudge::Clock::now());
        if (!finding) {
            if (on_tick_) {
                lock.unlock();
                on_tick_();
                lock.lock();
            }
            continue;
        }
        lost_ = finding;
        lock.unlock();
        if (on_lost_) on_lost_(*finding);
        return;
    }
}

}  // namespace brevanta
