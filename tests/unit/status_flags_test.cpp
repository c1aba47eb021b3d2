#include "audio/mirror_callback.h"
#include "audio/status_flag_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brevanta {
namespace {

TEST(StatusFlagLine, NamesOnlyTheFlagsThatCameSinceTheLastReading) {
    MirrorCallback::Counts before, now;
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
    MirrorCallback callback(1, 2);
    constexpr int kBlocks = 200000;
    testing::internal::CaptureStdout();
    {
        StatusFlagReporter reporter(callback, std::chrono::milliseconds(1));
        std::thread audio([&] {
            std::vector<float> in(4, 0.25f), out(8);
            for (int i = 0; i < kBlocks; ++i)
                callback.process(in.data(), out.data(), 4, i % 2 ? static_cast<unsigned long>(MirrorCallback::kOutputUnderflow) : 0ul);
        });
        audio.join();
    }  // stopping writes the last report
    const std::string printed = testing::internal::GetCapturedStdout();
    long total = 0;
    for (size_t pos = 0; (pos = printed.find("output underflow (", pos)) != std::string::npos;) {
        pos += 18;
        total += std::stol(printed.substr(pos));
    }
    EXPECT_EQ(total, kBlocks / 2);
    EXPECT_EQ(callback.counts().blocks, static_cast<uint32_t>(kBlocks));
}

// Counting starts from zero: flags counted before the reporter was made (while the stream
// started) are reported as well.
TEST(StatusFlagReporter, ReportsFlagsCountedBeforeItStarted) {
    MirrorCallback callback(2, 2);
    std::vector<float> in(8), out(8);
    callback.process(in.data(), out.data(), 4, MirrorCallback::kOutputUnderflow);
    testing::internal::CaptureStdout();
    {
        StatusFlagReporter reporter(callback, std::chrono::milliseconds(1));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stream status: output underflow (1 block)\n");
}

}  // namespace
}  // namespace brevanta
