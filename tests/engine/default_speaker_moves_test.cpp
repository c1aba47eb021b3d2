// What the default-speaker watch makes of the sinks named as the default and of its wait's ends,
// one named row per sequence. A step is a sink named, or "|" for the end of the wait; the trace
// says, step by step, what came of it: "w" the wait starts again, "." nothing, "T" a move is
// told, "-" none.
#include "engine/default_speaker_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevanta {
namespace {

struct Sequence {
    const char* name;
    std::vector<std::string> steps;
    std::string trace;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class DefaultSpeakerMovesTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(DefaultSpeakerMovesTest, TellsAMoveOnlyAwayFromTheSinkPlayedTo) {
    DefaultSpeakerMoves moves;
    std::string trace;
    for (const std::string& step : GetParam().steps) {
        if (!trace.empty()) trace += ' ';
        if (step == "|") {
            trace += moves.waited() ? 'T' : '-';
        } else {
            trace += moves.named(step) ? 'w' : '.';
        }
    }
    EXPECT_EQ(trace, GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(
    DefaultSpeakerWatch, DefaultSpeakerMovesTest,
    ::testing::Values(
        // The first sink named is the library's own default: no move, and no wait.
        Sequence{"first_sink_is_the_one_played_to", {"B", "|"}, ". -"},
        Sequence{"another_sink_is_a_move", {"B", "A", "|"}, ". w T"},
        Sequence{"same_sink_named_again_is_nothing", {"B", "B", "|"}, ". . -"},
        // Moved and back before the wait ended: the mirror plays to the default still.
        Sequence{"back_within_the_wait_is_no_move", {"B", "A", "B", "|"}, ". w w -"},
        Sequence{"two_moves_within_the_wait_are_told_once", {"B", "A", "C", "|"}, ". w w T"},
        // Once told, the told sink is the one played to: back to the first one is a move too.
        Sequence{"after_a_move_the_told_sink_is_played_to", {"B", "A", "|", "B", "|", "B", "|"}, ". w T w T . -"},
        Sequence{"back_within_the_wait_after_a_move", {"B", "A", "|", "B", "A", "|"}, ". w T w w -"}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevanta
