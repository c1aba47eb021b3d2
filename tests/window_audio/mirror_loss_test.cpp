// A running mirror whose stream ends or stalls by itself: the judgement on histories of block
// arrivals and host reports, the reason shown, and how the mirror's owner reports and drops it.
#include "engine/mirror_stream.h"
#include "window_audio/retry_schedule.h"
#include "engine/stream_loss.h"
#include "cable_mirror_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using Clock = LossJudge::Clock;
using Cause = LostStream::Cause;

struct Reading {
    int at_ms;
    uint32_t blocks;
    bool finished = false;
    uint32_t host_error = 0;
    MirrorCallback::Gone gone = MirrorCallback::Gone::none;
};

struct JudgeCase {
    const char* name;
    std::vector<Reading> readings;
    int lost_at = -1;  // index of the first reading judged lost; -1: none
    std::optional<LostStream> finding = std::nullopt;
};

// Readings every `step_ms` from `from_ms` to `to_ms`, the block count moving by `per_step`.
std::vector<Reading> steady(int from_ms, int to_ms, int step_ms, uint32_t first_blocks, uint32_t per_step) {
    std::vector<Reading> out;
    uint32_t blocks = first_blocks;
    for (int t = from_ms; t <= to_ms; t += step_ms, blocks += per_step) out.push_back({t, blocks});
    return out;
}

std::vector<Reading> operator+(std::vector<Reading> a, const std::vector<Reading>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LossJudge, DecidesOnHistoriesOfBlocksAndHostReports) {
    const LossJudge::Limits limits{1000ms, 3000ms};
    const JudgeCase cases[] = {
        {"blocks every tick for a minute", steady(250, 60'000, 250, 47, 47)},
        {"one block a tick, the slowest healthy stream", steady(250, 10'000, 250, 1, 1)},
        {"a late block: 900 ms without one, then on", steady(250, 1000, 250, 47, 47) + steady(1900, 5000, 250, 300, 47)},
        {"no block for a second", steady(250, 1000, 250, 47, 47) + steady(1250, 2250, 250, 188, 0), 7,
         LostStream{Cause::stalled, 0, 1000ms}},
        {"the counter wraps around and goes on", steady(250, 5000, 250, 0xFFFFFFF0u, 7)},
        {"first block after 2.9 s", std::vector<Reading>{{1000, 0}, {2000, 0}, {2900, 0}} + steady(3100, 6000, 250, 5, 5)},
        {"no first block for 3 s", std::vector<Reading>{{1000, 0}, {2000, 0}, {2999, 0}, {3000, 0}}, 3,
         LostStream{Cause::stalled, 0, 3000ms}},
        {"ended by the library while blocks still count", steady(250, 1000, 250, 47, 47) + std::vector<Reading>{{1250, 235, true}},
         4, LostStream{Cause::finished, 0, 0ms}},
        {"host error before any block", std::vector<Reading>{{250, 0, false, 0x88890004u}}, 0,
         LostStream{Cause::host_error, 0x88890004u, 0ms}},
        {"host error wins over the end it caused", steady(250, 500, 250, 47, 47) + std::vector<Reading>{{750, 94, true, 0x88890010u}},
         2, LostStream{Cause::host_error, 0x88890010u, 0ms}},
        {"the recording end went away while silent blocks still come",
         steady(250, 500, 250, 47, 47) + std::vector<Reading>{{750, 94, false, 0, MirrorCallback::Gone::capture}}, 2,
         LostStream{Cause::gone, 0, 0ms, MirrorCallback::Gone::capture}},
        {"the speaker went away before the first block",
         std::vector<Reading>{{250, 0, false, 0, MirrorCallback::Gone::speaker}}, 0,
         LostStream{Cause::gone, 0, 0ms, MirrorCallback::Gone::speaker}},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock::time_point start{};
        LossJudge judge(limits, start);
        int lost_at = -1;
        std::optional<LostStream> finding;
        for (std::size_t i = 0; i < c.readings.size() && lost_at < 0; ++i) {
            const Reading& r = c.readings[i];
            finding = judge.judge({r.blocks, r.finished, r.host_error, r.gone}, start + std::chrono::milliseconds(r.at_ms));
            if (finding) lost_at = static_cast<int>(i);
        }
        EXPECT_EQ(lost_at, c.lost_at);
        EXPECT_EQ(finding, c.finding);
    }
}

TEST(LossJudge, ReasonsAreShortAndPlain) {
    const struct {
        LostStream lost;
        bool inactive;
        const char* reason;
    } cases[] = {
        {{Cause::host_error, 0x88890004u, {}}, false, "device removed"},
        {{Cause::host_error, 0x88890010u, {}}, true, "audio service stopped"},
        {{Cause::host_error, 0x80004005u, {}}, false, "host error 0x80004005"},
        {{Cause::host_error, MirrorCallback::kUnknownHostError, {}}, false, "host error"},
        {{Cause::finished, 0, {}}, true, "the audio library ended the stream"},
        {{Cause::stalled, 0, 1250ms}, true, "audio server gone"},
        {{Cause::stalled, 0, 1250ms}, false, "no audio for 1 s"},
        {{Cause::stalled, 0, 750ms}, false, "no audio for 1 s"},
        {{Cause::stalled, 0, 2000ms}, false, "no audio for 2 s"},
        {{Cause::stalled, 0, 3000ms}, false, "no audio for 3 s"},
        {{Cause::stalled, 0, 40ms}, false, "no audio for 1 s"},
        {{Cause::gone, 0, {}, MirrorCallback::Gone::capture}, false, "'CABLE Out 16ch' went away"},
        {{Cause::gone, 0, {}, MirrorCallback::Gone::speaker}, false, "'system' went away"},
        {{Cause::gone, 0, {}, MirrorCallback::Gone::server}, true, "audio server gone"},
    };
    const MirrorDeviceNames names{"CABLE Out 16ch", "system"};
    for (const auto& c : cases) EXPECT_EQ(describe_loss(c.lost, c.inactive, names), c.reason);
    // A device the library listed without a name.
    EXPECT_EQ(describe_loss({Cause::gone, 0, {}, MirrorCallback::Gone::capture}, false), "the recording end went away");
}

// Counts the watch's wake-ups, which come on its own thread.
class Wakes {
public:
    void operator()() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool wait_for(int count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class MirrorLoss : public testing::CableMirrorTest {
protected:
    Wakes wakes;

    void SetUp() override {
        CableMirrorTest::SetUp();
        mirror.set_loss_wake([this] { wakes(); });
        // The memory library delivers no blocks: a stall is found after 50 ms.
        mirror.set_watch_settings({5ms, 50ms, 50ms});
    }
    void TearDown() override { lib.release_blocked_stops(); }

    std::string quietly(void (MirrorController::*call)()) {
        ::testing::internal::CaptureStdout();
        (mirror.*call)();
        return ::testing::internal::GetCapturedStdout();
    }
};

// Whatever the library or the host said, the loss is reported once, on the owner's thread, with
// the same line on standard output and in the console, the status turns to error, and the
// stream is stopped and closed.
TEST_F(MirrorLoss, ReportedOnceAndDropped) {
    const struct {
        const char* name;
        std::function<void(MirrorCallback&)> report;
        bool library_says_active;
        const char* line;
    } cases[] = {
        {"the library ended it", [](MirrorCallback& c) { c.note_stream_finished(); }, false,
         "Mirror lost: the audio library ended the stream"},
        {"the device went away", [](MirrorCallback& c) { c.note_host_error(0x88890004u); }, true,
         "Mirror lost: device removed"},
        {"no blocks, the library counts it stopped", [](MirrorCallback&) {}, false, "Mirror lost: audio server gone"},
        {"no blocks, the library counts it running", [](MirrorCallback&) {}, true, "Mirror lost: no audio for 1 s"},
    };
    int expected_wakes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        lib.set_streams_active(c.library_says_active);
        quietly(&MirrorController::startMirroring);
        ASSERT_TRUE(mirror.running());
        c.report(*lib.last_callback());
        ASSERT_TRUE(wakes.wait_for(++expected_wakes)) << "the watch never found the stream lost";

        EXPECT_EQ(quietly(&MirrorController::check_mirror), std::string(c.line) + "\n");
        EXPECT_FALSE(mirror.running());
        EXPECT_EQ(console.lines(), (std::vector<Line>{{"Mirroringing CABLE In 16ch (16ch) to system", "success"},
                                                     {c.line, "error"}}));
        EXPECT_EQ(console.statuses(), (Statuses{MirrorStatus::mirroring, MirrorStatus::error}));
        // Once: the lost mirror is gone, a second look finds nothing to say.
        EXPECT_EQ(quietly(&MirrorController::check_mirror), "");
    }
    // Every dropped stream was stopped and closed before the next one opened.
    lib.set_streams_active(true);
    mirror.set_watch_settings({5ms, 10s, 10s});
    quietly(&MirrorController::startMirroring);
    Events expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (const char* e : {"open 2->0 2ch->2ch @48000", "start", "stop", "close"}) expected.push_back(e);
    }
    expected.insert(expected.end(), {"open 2->0 2ch->2ch @48000", "start"});
    EXPECT_EQ(lib.events(), expected);
    EXPECT_EQ(lib.open_streams(), 1);
    EXPECT_EQ(wakes.count(), expected_wakes);
}

// The watch hands whoever it tells the finding it keeps and the stream it watches, from the
// first call on: the engine names the reason from both without waiting to learn its mirror.
TEST_F(MirrorLoss, TellsTheFindingItKeepsWithTheMirrorsStream) {
    // Whether the library still counts the stream as running, and the reason the engine gives.
    const struct {
        bool library_says_active;
        const char* reason;
    } cases[] = {{false, "audio server gone"}, {true, "no audio for 1 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        lib.set_streams_active(c.library_says_active);
        struct Told {
            LostStream lost;
            const AudioStream* stream;
            std::string reason;
        };
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<Told> told;
        MirrorPlan plan;
        plan.input = {cable_out, 2, false, 0.01};
        plan.output = {speaker, 2, false, 0.01};
        plan.sample_rate = 48000;
        std::unique_ptr<RunningMirror> running =
            open_mirror(lib, plan.input, plan.output, plan.sample_rate, {5ms, {50ms, 50ms}}, [&](const LostStream& lost, AudioStream& stream) {
                const std::string reason = describe_loss(lost, !stream.active());
                std::lock_guard hold(lock);
                told.push_back({lost, &stream, reason});
                arrived.notify_all();
            });
        {
            std::unique_lock hold(lock);
            ASSERT_TRUE(arrived.wait_for(hold, 5s, [&] { return !told.empty(); }))
                << "the watch never found the stream lost";
        }
        const std::optional<LostStream> kept = running->watch->lost();
        ASSERT_TRUE(kept);
        EXPECT_EQ(told[0].lost, *kept);
        EXPECT_EQ(told[0].stream, running->stream.get());
        EXPECT_EQ(told[0].reason, c.reason);
        EXPECT_EQ(await_close(begin_close(std::move(running)), 3s), "");
        EXPECT_EQ(told.size(), 1u) << "told more than once";
    }
}

// A wake-up that arrives after the lost mirror was already replaced (the user chose again in
// between) leaves the new mirror alone; so does one for a stream the user stopped.
TEST_F(MirrorLoss, LateWakeLeavesTheNextMirrorAlone) {
    quietly(&MirrorController::startMirroring);
    lib.last_callback()->note_stream_finished();
    ASSERT_TRUE(wakes.wait_for(1));
    mirror.set_watch_settings({5ms, 10s, 10s});
    quietly(&MirrorController::startMirroring);  // the choice came first
    console.clear();
    EXPECT_EQ(quietly(&MirrorController::check_mirror), "");
    EXPECT_TRUE(mirror.running());
    EXPECT_TRUE(console.lines().empty());

    // A stop makes the library end the stream, which is no loss.
    MirrorCallback* stopped = lib.last_callback();
    quietly(&MirrorController::stopMirroring);
    stopped->note_stream_finished();
    EXPECT_EQ(quietly(&MirrorController::check_mirror), "");
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(wakes.count(), 1);
}

// A stop that was abandoned may still be inside the audio library: the next start waits for it,
// bounded, and refuses rather than open a stream beside it; once it returned, starting works.
TEST_F(MirrorLoss, StartWaitsForAnAbandonedStopAndOtherwiseRefuses) {
    mirror.set_watch_settings({5ms, 10s, 10s});
    mirror.set_stop_timeout(100ms);
    lib.block_stop = true;
    quietly(&MirrorController::startMirroring);
    EXPECT_NE(quietly(&MirrorController::stopMirroring).find("timed out"), std::string::npos);
    console.clear();

    const std::string refused =
        "Could not start mirror: the audio library has not returned from stopping the previous stream within 100 ms";
    EXPECT_EQ(quietly(&MirrorController::startMirroring), refused + "\n");
    EXPECT_EQ(console.lines(), (std::vector<Line>{{refused, "error"}}));
    EXPECT_EQ(console.statuses(), Statuses{MirrorStatus::error});
    EXPECT_FALSE(mirror.running());
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));

    lib.block_stop = false;
    lib.release_blocked_stops();
    quietly(&MirrorController::startMirroring);
    EXPECT_TRUE(mirror.running());
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start", "stop", "close",
                                    "open 2->0 2ch->2ch @48000", "start"}));
}

// The drop does not wait for the library: a lost stream whose stop hangs is abandoned after the
// stop timeout, said on standard output only, and the next start waits for it as above.
TEST_F(MirrorLoss, DropOfAStreamWhoseStopHangsDoesNotBlock) {
    mirror.set_stop_timeout(100ms);
    lib.block_stop = true;
    quietly(&MirrorController::startMirroring);
    lib.last_callback()->note_stream_finished();
    ASSERT_TRUE(wakes.wait_for(1));
    const auto t0 = Clock::now();
    EXPECT_EQ(quietly(&MirrorController::check_mirror), "Mirror lost: the audio library ended the stream\n");
    EXPECT_LT(Clock::now() - t0, 100ms) << "the drop waited for the library";
    EXPECT_FALSE(mirror.running());
    mirror.set_watch_settings({5ms, 10s, 10s});
    EXPECT_NE(quietly(&MirrorController::startMirroring).find("Could not start mirror: "), std::string::npos);
    EXPECT_EQ(lib.open_streams(), 1);  // the lost one, still stopping
}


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
