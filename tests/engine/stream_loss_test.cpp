// The judgement on histories of block arrivals and host reports, and the reason shown for a
// stream taken for lost.
#include "engine/stream_loss.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using Clock = LossJudge::Clock;
using Cause = LostStream::Cause;

// What the judge is told at one moment. The defaults describe a healthy stream, so a case spells
// out only what goes wrong. at_ms counts from the start given to the judge, and blocks is a
// running total, not the number since the previous reading.
struct Reading {
    int at_ms;
    uint32_t blocks;
    bool finished = false;
    uint32_t host_error = 0;
    StreamState::Gone gone = StreamState::Gone::none;
};

struct JudgeCase {
    const char* name;
    std::vector<Reading> readings;
    // Counted over the joined history, so readings added in front of the loss shift it.
    int lost_at = -1;  // index of the first reading judged lost; -1: none
    std::optional<LostStream> finding = std::nullopt;
};

// Readings every `step_ms` from `from_ms` to `to_ms`, the block count moving by `per_step`.
std::vector<Reading> steady(int from_ms, int to_ms, int step_ms, uint32_t first_blocks, uint32_t per_step) {
    std::vector<Reading> out;
    uint32_t blocks = first_blocks;
    // Both ends are included: steady(250, 1000, 250, 47, 47) gives 47, 94, 141 and 188. A per_step
    // of 0 makes a silent stretch. The unsigned count may wrap, as from 0xFFFFFFFE by 7 to 5,
    // which the wrap-around case relies on.
    for (int t = from_ms; t <= to_ms; t += step_ms, blocks += per_step) out.push_back({t, blocks});
    return out;
}

// Joins two stretches without sorting them, so the second must start later than the first ends.
// Its first count must also carry on from the first stretch, or the seam itself looks like a burst
// of blocks.
std::vector<Reading> operator+(std::vector<Reading> a, const std::vector<Reading>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LossJudge, DecidesOnHistoriesOfBlocksAndHostReports) {
    // The first limit is the silence allowed once blocks have come, the second the wait for the
    // first block. Reaching a limit is enough: 2999 ms without a first block passes and 3000 ms is
    // a loss.
    const LossJudge::Limits limits{1000ms, 3000ms};
    // In the case of a silent second, the last block comes at 1000 ms and the readings at 1250,
    // 1500 and 1750 ms pass. The one at 2000 ms, index 7, completes the 1000 ms. Under load, the
    // 50 blocks read at 4000 ms put the last one near 3250 ms, yet the reading at 5000 ms is no
    // loss because the count has moved again.
    const JudgeCase cases[] = {
        {"blocks every tick for a minute", steady(250, 60'000, 250, 47, 47)},
        {"one block a tick, the slowest healthy stream", steady(250, 10'000, 250, 1, 1)},
        {"a late block: 900 ms without one, then on", steady(250, 1000, 250, 47, 47) + steady(1900, 5000, 250, 300, 47)},
        {"no block for a second", steady(250, 1000, 250, 47, 47) + steady(1250, 2250, 250, 188, 0), 7,
         LostStream{Cause::stalled, 0, 1000ms}},
        {"the counter wraps around and goes on", steady(250, 5000, 250, 0xFFFFFFF0u, 7)},
        // Read once a second: the stream stopped a quarter into the fourth second (50 of its 200
        // blocks came), and the silence counts from its last block, found a second after it.
        {"stopped inside a stretch between readings", steady(1000, 3000, 1000, 200, 200) +
                                                           std::vector<Reading>{{4000, 650}, {4249, 650}, {4250, 650}},
         5, LostStream{Cause::stalled, 0, 1000ms}},
        {"under load, fewer blocks than before, then on", steady(1000, 3000, 1000, 200, 200) +
                                                             steady(4000, 9000, 1000, 650, 120)},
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
         steady(250, 500, 250, 47, 47) + std::vector<Reading>{{750, 94, false, 0, StreamState::Gone::capture}}, 2,
         LostStream{Cause::gone, 0, 0ms, StreamState::Gone::capture}},
        {"the speaker went away before the first block",
         std::vector<Reading>{{250, 0, false, 0, StreamState::Gone::speaker}}, 0,
         LostStream{Cause::gone, 0, 0ms, StreamState::Gone::speaker}},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Time is passed in with each reading, so a minute of history runs without waiting and any
        // fixed start will do.
        const Clock::time_point start{};
        // The judge remembers earlier readings, so each case needs its own.
        LossJudge judge(limits, start);
        int lost_at = -1;
        std::optional<LostStream> finding;
        // Stops at the first loss, since another call would overwrite the finding that is compared
        // below.
        for (std::size_t i = 0; i < c.readings.size() && lost_at < 0; ++i) {
            const Reading& r = c.readings[i];
            finding = judge.judge({r.blocks, r.finished, r.host_error, r.gone}, start + std::chrono::milliseconds(r.at_ms));
            if (finding) lost_at = static_cast<int>(i);
        }
        EXPECT_EQ(lost_at, c.lost_at);
        EXPECT_EQ(finding, c.finding);
    }
}

// The next reading comes a tick later while blocks come at their pace, and when the limit runs out
// since the last block, if that is sooner: then, not a tick later, the stall is found.
TEST(LossJudge, NextReadingIsDueWhenAStallWouldBeOne) {
    const LossJudge::Limits limits{1000ms, 3000ms};
    const Clock::time_point start{};
    const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
    LossJudge judge(limits, start);
    // The 3000 ms wait for a first block ends well after the tick, so the tick decides.
    EXPECT_EQ(judge.next_reading({0}, at(0), 1000ms), at(1000)) << "before the first block: a tick";
    for (int s = 1; s <= 3; ++s) {
        // Judging comes first because it records the pace of 200 blocks a second, which the
        // estimate after this loop needs. The unsigned 200u keeps the product from being a
        // narrowing conversion inside the braces.
        ASSERT_FALSE(judge.judge({200u * s}, at(1000 * s)));
        EXPECT_EQ(judge.next_reading({200u * s}, at(1000 * s), 1000ms), at(1000 * s + 1000)) << s;
    }
    ASSERT_FALSE(judge.judge({650}, at(4000)));  // 50 blocks: the last came at 3.25 s
    // At 200 blocks a second, 50 blocks take 250 ms, which puts the last at 3250 ms. Adding the
    // 1000 ms limit gives 4250 ms, sooner than the next tick at 5000 ms.
    EXPECT_EQ(judge.next_reading({650}, at(4000), 1000ms), at(4250));
    // The same count at the time just promised must be a loss, which holds next_reading and judge
    // to one deadline.
    EXPECT_TRUE(judge.judge({650}, at(4250)));
}

// Seconds are shown whole and never below 1, so 1250 ms and 40 ms both read "1 s". An unknown host
// error is worded without its code.
TEST(LossJudge, ReasonsAreShortAndPlain) {
    const struct {
        LostStream lost;
        // For a stall this picks the wording: the same 1250 ms reads "audio server gone" when true
        // and "no audio for 1 s" when false.
        bool inactive;
        const char* reason;
    } cases[] = {
        {{Cause::host_error, 0x88890004u, {}}, false, "device removed"},
        {{Cause::host_error, 0x88890010u, {}}, true, "audio service stopped"},
        {{Cause::host_error, 0x80004005u, {}}, false, "host error 0x80004005"},
        {{Cause::host_error, StreamState::kUnknownHostError, {}}, false, "host error"},
        {{Cause::finished, 0, {}}, true, "the audio library ended the stream"},
        {{Cause::stalled, 0, 1250ms}, true, "audio server gone"},
        {{Cause::stalled, 0, 1250ms}, false, "no audio for 1 s"},
        {{Cause::stalled, 0, 750ms}, false, "no audio for 1 s"},
        {{Cause::stalled, 0, 2000ms}, false, "no audio for 2 s"},
        {{Cause::stalled, 0, 3000ms}, false, "no audio for 3 s"},
        {{Cause::stalled, 0, 40ms}, false, "no audio for 1 s"},
        {{Cause::gone, 0, {}, StreamState::Gone::capture}, false, "'CABLE Out 16ch' went away"},
        {{Cause::gone, 0, {}, StreamState::Gone::speaker}, false, "'system' went away"},
        {{Cause::gone, 0, {}, StreamState::Gone::server}, true, "audio server gone"},
    };
    // The recording end's name comes first, then the speaker's. Swapping them would blame the
    // wrong device.
    const MirrorDeviceNames names{"CABLE Out 16ch", "system"};
    for (const auto& c : cases) EXPECT_EQ(describe_loss(c.lost, c.inactive, names), c.reason);
    // A device the library listed without a name.
    EXPECT_EQ(describe_loss({Cause::gone, 0, {}, StreamState::Gone::capture}, false), "the recording end went away");
}

}  // namespace
}  // namespace brevanta
