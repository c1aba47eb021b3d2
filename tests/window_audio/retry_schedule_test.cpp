// When the next try of a lost source or a failing engine is due.
#include "window_audio/retry_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace brevanta {
namespace {

// When the next try is due while a lost source is awaited (ten seconds of quick tries) and while
// an idle engine keeps failing (ten quick renewals), on a clock of our own.
TEST(RetrySchedule, QuickTriesThenEveryFiveSeconds) {
    using Stretch = RetrySchedule::Stretch;
    enum class Step { begin, tried, forget_tries, try_at };
    struct Event {
        Step step;
        int at_ms;
        int next_ms;  // when the next try is due afterwards
    };
    // Tries `count` times, `every_ms` apart from `from_ms`, each followed by a wait of `wait_ms`.
    const auto tries = [](int from_ms, int every_ms, int count, int wait_ms) {
        std::vector<Event> out;
        for (int i = 0, t = from_ms; i < count; ++i, t += every_ms) out.push_back({Step::tried, t, t + wait_ms});
        return out;
    };
    const auto then = [](std::vector<Event> a, const std::vector<Event>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        Stretch stretch;
        std::vector<Event> events;
    } cases[] = {
        {"nine quick renewals, then slow ones", Stretch::ten_tries,
         then(tries(0, 1000, 9, 1000), tries(9000, 5000, 3, 5000))},
        {"renewals counted however long apart they were", Stretch::ten_tries,
         then(tries(0, 20'000, 9, 1000), tries(180'000, 1000, 2, 5000))},
        {"quick renewals again once a mirror started, the next one left where it was", Stretch::ten_tries,
         then(then(tries(0, 1000, 9, 1000), tries(9000, 5000, 2, 5000)),
              then({{Step::forget_tries, 15'000, 19'000}}, tries(19'000, 1000, 9, 1000)))},
        {"renewals begun afresh are counted afresh", Stretch::ten_tries,
         then(then(tries(0, 1000, 9, 1000), tries(9000, 1, 1, 5000)),
              then({{Step::begin, 20'000, 20'000}}, tries(20'000, 1000, 9, 1000)))},
        {"a wait on time: quick for ten seconds", Stretch::ten_seconds,
         then(then({{Step::begin, 0, 0}}, tries(0, 1000, 10, 1000)), tries(10'000, 5000, 2, 5000))},
        {"a wait with slow tries: fewer quick ones", Stretch::ten_seconds,
         then(then({{Step::begin, 0, 0}}, tries(0, 2500, 4, 1000)), then(tries(9999, 1, 1, 1000), tries(10'000, 1, 1, 5000)))},
        {"a wait begun afresh is quick again", Stretch::ten_seconds,
         then(then({{Step::begin, 0, 0}}, tries(12'000, 5000, 1, 5000)), then({{Step::begin, 20'000, 20'000}}, tries(20'000, 1000, 3, 1000)))},
        {"a try at once moves the next one, not the stretch", Stretch::ten_seconds,
         then(then({{Step::begin, 0, 0}}, tries(11'000, 1, 1, 5000)), then({{Step::try_at, 12'000, 12'000}}, tries(12'000, 1, 1, 5000)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RetrySchedule::Clock::time_point zero{};
        RetrySchedule schedule(c.stretch);
        EXPECT_EQ(schedule.next(), zero);  // never begun: due at once
        for (const Event& e : c.events) {
            SCOPED_TRACE("at " + std::to_string(e.at_ms) + " ms");
            const auto at = zero + std::chrono::milliseconds(e.at_ms);
            switch (e.step) {
            case Step::begin: schedule.begin(at); break;
            case Step::tried: schedule.tried(at); break;
            case Step::forget_tries: schedule.forget_tries(); break;
            case Step::try_at: schedule.try_at(at); break;
            }
            EXPECT_EQ(schedule.next(), zero + std::chrono::milliseconds(e.next_ms));
        }
    }
}

}  // namespace
}  // namespace brevanta
