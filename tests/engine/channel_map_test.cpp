#include "engine/channel_map.h"
#include "engine/stream_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevanta {
namespace {

constexpr float kGarbage = 123.0f;

// Input sample for frame f, channel c: distinct for every position.
float sample(unsigned long f, int c) { return static_cast<float>(f) + 0.01f * static_cast<float>(c + 1); }

struct MapCase {
    const char* name;
    int in_ch;
    int out_ch;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class ChannelMap : public ::testing::TestWithParam<MapCase> {};

// Block lengths that reach every part of the vectorised loops: only the scalar tail, one wide
// pass with a tail of each narrower width, and a whole period.
TEST_P(ChannelMap, FillsEveryOutputSampleFromTheRule) {
    const auto [name, in_ch, out_ch] = GetParam();
    for (const unsigned long frames : {1ul, 3ul, 37ul, 256ul, 301ul}) {
        std::vector<float> in(frames * in_ch);
        for (unsigned long f = 0; f < frames; ++f)
            for (int c = 0; c < in_ch; ++c) in[f * in_ch + c] = sample(f, c);
        std::vector<float> out(frames * out_ch, kGarbage);  // whatever was in the buffer must go

        map_channels(in.data(), in_ch, out.data(), out_ch, frames);

        for (unsigned long f = 0; f < frames; ++f) {
            for (int c = 0; c < out_ch; ++c) {
                float expected = 0.0f;
                if (in_ch == 1) expected = sample(f, 0);       // mono spreads to every output
                else if (c < in_ch) expected = sample(f, c);  // same channel copied
                ASSERT_EQ(out[f * out_ch + c], expected)
                    << name << ", " << frames << " frames: frame " << f << " channel " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChannelMap,
                         ::testing::Values(MapCase{"MonoToMono", 1, 1}, MapCase{"StereoToStereo", 2, 2},
                                           MapCase{"MonoToStereo", 1, 2}, MapCase{"StereoToMono", 2, 1},
                                           MapCase{"SixteenToStereo", 16, 2}, MapCase{"StereoToSixteen", 2, 16},
                                           MapCase{"MonoToSixteen", 1, 16}, MapCase{"FourToThree", 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelMapEdges, MissingInputGivesSilenceAndZeroFramesTouchNothing) {
    std::vector<float> out(8, kGarbage);
    map_channels(nullptr, 2, out.data(), 2, 4);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));

    std::vector<float> untouched(4, kGarbage);
    const float in[2] = {1, 2};
    map_channels(in, 2, untouched.data(), 2, 0);
    EXPECT_EQ(untouched, std::vector<float>(4, kGarbage));
}

TEST(StreamStateCounts, CountsEachFlagAndFlaggedBlocks) {
    StreamState state(2, 2);
    std::vector<float> in(8, 0.5f), out(8, kGarbage);
    state.process(in.data(), out.data(), 4, 0);
    state.process(in.data(), out.data(), 4, StreamState::kInputOverflow | StreamState::kOutputUnderflow);
    state.process(in.data(), out.data(), 4, StreamState::kOutputUnderflow);
    const StreamState::Counts c = state.counts();
    EXPECT_EQ(c.blocks, 3u);
    EXPECT_EQ(c.flagged_blocks, 2u);
    EXPECT_EQ(c.per_flag[1], 1u);  // input overflow
    EXPECT_EQ(c.per_flag[2], 2u);  // output underflow
    EXPECT_EQ(c.per_flag[0] + c.per_flag[3] + c.per_flag[4], 0u);
    EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace brevanta
