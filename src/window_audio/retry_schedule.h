#pragma once

#include <chrono>

namespace brevanta {

// When the next try is due while something keeps failing: a second after each try at first, then
// 5 s after it. The first stretch lasts ten tries, or ten seconds from the start of the wait
// (tries that take longer than a second then get fewer quick ones), as the schedule is made.
// Used on one thread.
class RetrySchedule {
public:
    using Clock = std::chrono::steady_clock;
    enum class Stretch { ten_tries, ten_seconds };

    explicit RetrySchedule(Stretch stretch) : stretch_(stretch) {}

    // A fresh wait, counted from `now`: its first try is due at once.
    void begin(Clock::time_point now) {
        since_ = now;
        next_ = now;
        tries_ = 0;
    }
    // The tries so far no longer count: ten quick ones again. The next try stays where it is.
    void forget_tries() { tries_ = 0; }
    // A try was made at `now`; the next is due one interval later.
    void tried(Clock::time_point now) {
        const bool quick = stretch_ == Stretch::ten_tries ? ++tries_ < kQuickTries : now - since_ < kQuickFor;
        next_ = now + (quick ? kQuick : kSlow);
    }
    // The next try at `now`, whatever the schedule said.
    void try_at(Clock::time_point now) { next_ = now; }

    bool due(Clock::time_point now) const { return now >= next_; }
    Clock::time_point next() const { return next_; }

private:
    static constexpr std::chrono::seconds kQuick{1};
    static constexpr std::chrono::seconds kSlow{5};
    static constexpr int kQuickTries = 10;
    static constexpr std::chrono::seconds kQuickFor{10};

    Stretch stretch_;
    Clock::time_point since_{};
    Clock::time_point next_{};  // the first try of a schedule never begun is due at once
    int tries_ = 0;
};

}  // namespace brevanta
