#include "engine/stream_state.h"
#include "engine/mirror_watch.h"
#include "engine/status_flag_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevanta {
namespace {

TEST(StatusFlagLine, NamesOnlyTheFlagsThatCameSinceTheLastReading) {
    StreamState::Counts before, now;
    EXPECT_EQ(describe_new_flags(before, now), "");
    now.per_flag[1] = 2;
    now.per_flag[2] = 1;
    EXPECT_EQ(describe_new_flags(before, now), "Stream status: input overflow (2 blocks), output underflow (1 block)");
    before = now;
    now.per_flag[4] = 1;
    EXPECT_EQ(describe_new_flags(before, now), "Stream status: priming output (1 block)");
}

// The audio thread counts while the reporter reads: every flagged block is reported exactly once.
TEST(StatusFlagReporter, ReportsEveryFlagCountedOnAnotherThread) {
    StreamState state(1, 2);
    constexpr int kBlocks = 200000;
    testing::internal::CaptureStdout();
    {
        StatusFlagReporter reporter(state, std::chrono::milliseconds(0));
        std::atomic<bool> done{false};
        std::thread audio([&] {
            std::vector<float> in(4, 0.25f), out(8);
            for (int i = 0; i < kBlocks; ++i)
                state.process(in.data(), out.data(), 4, i % 2 ? static_cast<unsigned long>(StreamState::kOutputUnderflow) : 0ul);
            done.store(true);
        });
        while (!done.load()) reporter.report();
        audio.join();
    }  // the destructor writes the rest
    const std::string printed = testing::internal::GetCapturedStdout();
    long total = 0;
    for (size_t pos = 0; (pos = printed.find("output underflow (", pos)) != std::string::npos;) {
        pos += 18;
        total += std::stol(printed.substr(pos));
    }
    EXPECT_EQ(total, kBlocks / 2);
    EXPECT_EQ(state.counts().blocks, static_cast<uint32_t>(kBlocks));
}

// Counting starts from zero: flags counted before the reporter was made (while the stream
// started) are reported as well.
TEST(StatusFlagReporter, ReportsFlagsCountedBeforeItStarted) {
    StreamState state(2, 2);
    std::vector<float> in(8), out(8);
    state.process(in.data(), out.data(), 4, StreamState::kOutputUnderflow);
    testing::internal::CaptureStdout();
    {
        StatusFlagReporter reporter(state, std::chrono::milliseconds(1));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stream status: output underflow (1 block)\n");
}

// The lines a reporter writes, with a wait for the next one.
class Lines {
public:
    StatusFlagReporter::LineWriter writer() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            added_.notify_all();
        };
    }
    // False when fewer than `count` lines came within ten seconds.
    bool wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        return added_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= count; });
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::string> lines_;
};

// The first flagged block is written at the first reading after it, not after an interval; the
// blocks flagged after it within the interval make one line, here written at the last reading.
TEST(StatusFlagReporter, WritesTheFirstFlagAtOnceAndGathersTheRestOfTheInterval) {
    StreamState state(2, 2);
    std::vector<float> in(8), out(8);
    Lines lines;
    StatusFlagReporter reporter(state, std::chrono::hours(1), lines.writer());
    state.process(in.data(), out.data(), 4, StreamState::kOutputUnderflow);
    reporter.report();
    ASSERT_TRUE(lines.wait_for(1)) << "the flagged block was not reported at the first reading";
    state.process(in.data(), out.data(), 4, StreamState::kInputOverflow);
    state.process(in.data(), out.data(), 4, 0);
    state.process(in.data(), out.data(), 4, StreamState::kInputOverflow | StreamState::kOutputUnderflow);
    reporter.report();
    EXPECT_EQ(lines.all().size(), 1u) << "a second line within the interval";
    reporter.report_rest();
    EXPECT_EQ(lines.all(), (std::vector<std::string>{
                               "Stream status: output underflow (1 block)",
                               "Stream status: input overflow (2 blocks), output underflow (1 block)",
                           }));
}

// A reporter whose blocks came without flags writes nothing, at a reading or at the last one.
TEST(StatusFlagReporter, StopEndsAReporterThatWaitsForAFlag) {
    StreamState state(2, 2);
    std::vector<float> in(8), out(8);
    for (int i = 0; i < 3; ++i) state.process(in.data(), out.data(), 4, 0);
    Lines lines;
    StatusFlagReporter reporter(state, std::chrono::hours(1), lines.writer());
    reporter.report();
    reporter.report_rest();
    EXPECT_TRUE(lines.all().empty());
}

// A running mirror's watch writes its status-flag lines on its tick, while the stream runs: a
// flagged block is written without waiting for the stop, and each tick takes what came since.
TEST(StatusFlagReporter, TheWatchsTickWritesTheLineWhileTheStreamRuns) {
    StreamState state(2, 2);
    std::vector<float> in(8), out(8);
    Lines lines;
    StatusFlagReporter reporter(state, std::chrono::milliseconds(0), lines.writer());
    MirrorWatch::Settings settings;
    settings.tick = std::chrono::milliseconds(5);
    settings.limits.first_block = std::chrono::hours(1);
    settings.limits.stall = std::chrono::hours(1);
    MirrorWatch watch(state, settings, {}, &reporter);
    state.process(in.data(), out.data(), 4, StreamState::kOutputUnderflow);
    ASSERT_TRUE(lines.wait_for(1)) << "no line within ten seconds of ticks";
    state.process(in.data(), out.data(), 4, StreamState::kInputOverflow);
    ASSERT_TRUE(lines.wait_for(2)) << "the second flag was not written within ten seconds of ticks";
    watch.stop();
    EXPECT_EQ(lines.all(), (std::vector<std::string>{
                               "Stream status: output underflow (1 block)",
                               "Stream status: input overflow (1 block)",
                           }));
    EXPECT_FALSE(watch.lost());
}

}  // namespace
}  // namespace brevanta
