/*
 * Checks how a playback device finds its recording partner, in two steps. First
 * capture_name_prefix turns the playback name into a lower-case prefix, driven here by a table of
 * names. Then _find_capture_for_output searches a catalogue with that prefix, which the fixture
 * tests cover. Device indices follow the order of the add_device calls, so that order decides
 * which candidate should win.
 */
#include "support/memory_catalogue.h"
#include "engine/pairing.h"

#include <gtest/gtest.h>

namespace brevanta {
namespace {

struct PrefixCase {
    const char* name;
    const char* playback;
    // nullopt means the name holds no whole word to swap, so nothing is searched for. An empty
    // string is a real prefix, and every name starts with it.
    std::optional<std::string> prefix;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrefixCase. Failures then show the case name instead of raw bytes.
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class CapturePrefix : public ::testing::TestWithParam<PrefixCase> {};

// "CABLE In 16ch (Virtual Cable)" has In swapped for Out, is cut at the first " (" and lower-cased
// to "cable out 16ch". "Mic In(2)" has no space before its parenthesis, so nothing is cut. The
// word also counts inside the parenthesis: " (In)" yields an empty prefix, not nullopt.
TEST_P(CapturePrefix, RewritesFirstWholeWordAndCutsBeforeParenthesis) {
    EXPECT_EQ(capture_name_prefix(GetParam().playback), GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CapturePrefix,
    ::testing::Values(
        PrefixCase{"VirtualCable", "CABLE In 16ch (Virtual Cable)", "cable out 16ch"},
        PrefixCase{"InputWordTakenWhole", "Line Input 2 (Studio Box)", "line output 2"},
        PrefixCase{"NoWord", "Speakers (Onboard Audio)", std::nullopt},
        PrefixCase{"HyphenIsABoundary", "Line-In", "line-out"},
        PrefixCase{"OnlyFirstWordLinear", "Linear In Input", "linear out input"},
        PrefixCase{"InsideLongerWord", "Linear", std::nullopt},
        PrefixCase{"InsideBinaural", "Binaural Mic", std::nullopt},
        PrefixCase{"LowerCaseIn", "Line in", std::nullopt},
        PrefixCase{"UpperCaseIN", "LINE IN", std::nullopt},
        PrefixCase{"UpperCaseINPUT", "LINE INPUT", std::nullopt},
        PrefixCase{"InThenInput", "In Input", "out input"},
        PrefixCase{"InputThenIn", "Input In", "output in"},
        PrefixCase{"Inputs", "Inputs 1-2", std::nullopt},
        PrefixCase{"UnderscoreIsWordChar", "Line_In", std::nullopt},
        PrefixCase{"DigitIsWordChar", "In2 Cable", std::nullopt},
        PrefixCase{"UnicodeLetterIsWordChar", "\xC3\x9CIn Cable", std::nullopt},       // ÜIn
        PrefixCase{"CjkLetterIsWordChar", "\xE6\x97\xA5In", std::nullopt},             // 日In
        PrefixCase{"AccentedNeighbourAfterSpace", "\xC3\x89" "cho In", "\xC3\xA9" "cho out"},  // Écho In
        PrefixCase{"UnicodeLowerCasing", "\xC3\x84UDIO In", "\xC3\xA4udio out"},      // ÄUDIO In
        PrefixCase{"WholeNameIsIn", "In", "out"},
        PrefixCase{"EndsAtParenthesis", "Mic In(2)", "mic out(2)"},
        PrefixCase{"CutAtFirstOfSeveral", "CABLE In (A) (B)", "cable out"},
        PrefixCase{"LeadingParenGivesEmptyPrefix", " (In)", ""},
        PrefixCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A catalogue with two host APIs, each with its own default speaker.
class FindCapture : public ::testing::Test {
protected:
    // Must be declared before the two host indices, whose initialisers call it.
    MemoryCatalogue lib;
    int mme = lib.add_host_api("MME");
    int jack = lib.add_host_api("JACK Audio Connection Kit");
};

TEST_F(FindCapture, PairsWithinTheSameHostApiLowestIndexFirst) {
    // Index 0 has the right name and recording channels, so it would win if host APIs were not
    // compared.
    const int other_host_out = lib.add_device("CABLE Out 16ch (Virtual Cable)", jack, 16, 0);
    const int playback = lib.add_device("CABLE In 16ch (Virtual Cable)", mme, 0, 16);
    // Right name and host, but no recording channels.
    const int no_inputs = lib.add_device("CABLE Out 16ch (Virtual Cable)", mme, 0, 16);
    const int first = lib.add_device("cable OUT 16ch extra", mme, 2, 2);  // duplex devices qualify too
    // Also a full match, but at a higher index than the duplex device.
    const int second = lib.add_device("CABLE Out 16ch (Virtual Cable)", mme, 16, 0);
    (void)other_host_out;
    (void)no_inputs;
    (void)second;
    EXPECT_EQ(_find_capture_for_output(lib, playback), first);
}

TEST_F(FindCapture, PrefixMatchesLongerNames) {
    const int playback = lib.add_device("Line Input 2 (Studio Box)", mme, 0, 2);
    // The prefix "line output 2" may end in the middle of a number: no word boundary is asked for
    // after it.
    const int line20 = lib.add_device("Line Output 20 (Studio Box)", mme, 2, 0);
    EXPECT_EQ(_find_capture_for_output(lib, playback), line20);
}

TEST_F(FindCapture, NoPartnerOrNoWordGivesNone) {
    const int speakers = lib.add_device("Speakers (Onboard Audio)", mme, 0, 2);
    const int lonely = lib.add_device("Mic In (USB)", mme, 0, 2);
    lib.add_device("Mic Out (USB)", jack, 2, 0);  // right name, other host API
    lib.add_device("Microphone Out", mme, 2, 0);  // "microphone out" does not start with "mic out"
    const int unnamed = lib.add_device(std::nullopt, mme, 0, 2);
    EXPECT_EQ(_find_capture_for_output(lib, speakers), std::nullopt);
    EXPECT_EQ(_find_capture_for_output(lib, lonely), std::nullopt);
    EXPECT_EQ(_find_capture_for_output(lib, unnamed), std::nullopt);
}

TEST_F(FindCapture, EmptyPrefixTakesFirstRecordingDeviceOfTheHost) {
    lib.add_device("Speakers", mme, 0, 2);
    const int first_recorder = lib.add_device("Microphone", mme, 1, 0);
    // The empty prefix fits "Speakers" at index 0 too, which is passed over for having no
    // recording channels.
    const int odd = lib.add_device(" (In)", mme, 0, 2);
    EXPECT_EQ(_find_capture_for_output(lib, odd), first_recorder);
}

TEST_F(FindCapture, LibraryFailurePropagates) {
    lib.add_device("CABLE In", mme, 0, 2);
    // Device 0 is the playback device itself. The error must reach the caller, since nullopt would
    // look like a device without a partner.
    lib.failing_devices = {0};
    EXPECT_THROW(_find_capture_for_output(lib, 0), AudioError);
}

}  // namespace
}  // namespace brevanta
