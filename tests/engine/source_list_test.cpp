#include "support/memory_catalogue.h"
#include "engine/mirror_resolution.h"
#include "engine/source_list.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brevanta {
namespace {

class SourceList : public ::testing::Test {
protected:
    MemoryCatalogue lib;
    testing::RecordingConsole console;
    std::vector<SourceOption> get_output_devices() { return brevanta::get_output_devices(lib, console); }

    // A host API with a speaker and one 16-channel virtual cable.
    int add_host_with_cable(const std::string& host_name) {
        const int host = lib.add_host_api(host_name);
        lib.set_default_output(host, lib.add_device("Speakers (Onboard)", host, 0, 2));
        lib.add_device("CABLE In 16ch (Virtual Cable)", host, 0, 16);
        lib.add_device("CABLE Out 16ch (Virtual Cable)", host, 16, 0);
        return host;
    }
};

TEST_F(SourceList, OffersPairedPlaybackEndsLabelledWithChannels) {
    add_host_with_cable("MME");
    EXPECT_EQ(get_output_devices(), (std::vector<SourceOption>{{"CABLE In 16ch (Virtual Cable) (16ch)", 1}}));
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(SourceList, SameCableThroughTwoHostApisGivesTwoEntriesPairedWithinEach) {
    add_host_with_cable("MME");
    add_host_with_cable("Windows WASAPI");
    const auto options = get_output_devices();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].index, 1);
    EXPECT_EQ(options[1].index, 4);
    EXPECT_EQ(options[0].label, options[1].label);
}

TEST_F(SourceList, DefaultSpeakerIsNeverASourceEvenWithInInItsName) {
    const int host = lib.add_host_api("ALSA");
    const int speaker = lib.add_device("Line In Speaker", host, 0, 2);
    lib.set_default_output(host, speaker);
    lib.add_device("Line Out Speaker", host, 2, 0);
    EXPECT_FALSE(_is_working_source(lib, speaker));
    EXPECT_TRUE(get_output_devices().empty());
}

TEST_F(SourceList, HostWithoutDefaultOutputOffersNothing) {
    const int host = lib.add_host_api("JACK");
    lib.add_device("CABLE In", host, 0, 2);
    lib.add_device("CABLE Out", host, 2, 0);
    EXPECT_TRUE(get_output_devices().empty());
}

TEST_F(SourceList, RefusedFormatAtTheRecordingEndsRateLeavesTheCableOut) {
    const int host = add_host_with_cable("MME");
    lib.add_device("Line Input 2", host, 0, 1);
    lib.add_device("Line Output 2", host, 1, 0, 44100.9);
    std::vector<std::pair<int, double>> asked;
    lib.accepts = [&](const StreamSide& side, double rate) {
        asked.emplace_back(side.channels, rate);
        return side.device != 2;  // the 16-channel recording end refuses 32-bit float
    };
    EXPECT_EQ(get_output_devices(), (std::vector<SourceOption>{{"Line Input 2 (1ch)", 3}}));
    // Both checks at the recording end's whole-number rate, at most two channels each way.
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<int, double>{1, 44100.0}), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<int, double>{2, 44100.0}), asked.end());
}

TEST_F(SourceList, NamelessPlaybackDeviceHasNoPartnerAndIsSkipped) {
    const int host = add_host_with_cable("MME");
    lib.add_device(std::nullopt, host, 0, 2);
    EXPECT_EQ(get_output_devices().size(), 1u);
}

TEST_F(SourceList, ListingFailureIsLoggedAndKeepsWhatWasGathered) {
    const int host = add_host_with_cable("MME");
    lib.add_device("Line In", host, 0, 2);
    lib.add_device("Line Out", host, 2, 0);
    lib.failing_devices = {3};
    EXPECT_EQ(get_output_devices(), (std::vector<SourceOption>{{"CABLE In 16ch (Virtual Cable) (16ch)", 1}}));
    EXPECT_EQ(console.lines(),
              (std::vector<testing::RecordingConsole::Line>{{"Error listing audio output devices: Invalid device", "error"}}));

    console.clear();
    lib.fail_listing = true;
    EXPECT_TRUE(get_output_devices().empty());
    EXPECT_EQ(console.count("Error listing audio output devices: PortAudio not initialized"), 1);
}

TEST_F(SourceList, EmptyWhenNothingPairs) {
    const int host = lib.add_host_api("MME");
    lib.set_default_output(host, lib.add_device("Speakers", host, 0, 2));
    lib.add_device("HDMI Output", host, 0, 8);
    EXPECT_TRUE(get_output_devices().empty());
}

// Another engine's stream is a device of the JACK host API (its client, bv-engine-{pid}), listed
// as PipeWire's JACK library lists it: before every sink, so PortAudio takes it for the default
// output. It is never the speaker nor offered; the speaker is then the host API's first playback
// device that is not an engine's stream.
TEST(EngineStreams, AreNeverTheSpeakerNorOffered) {
    struct Device {
        const char* name;
        int in, out;
    };
    const struct {
        const char* what;
        std::vector<Device> devices;  // the first with playback channels is PortAudio's default
        const char* speaker;          // nullptr: the cable is refused as the speaker itself
    } cases[] = {
        {"PipeWire: another engine's stream before the default sink",
         {{"CABLE Out 16ch", 2, 0}, {"bv-engine-4242", 2, 2}, {"Speaker-B", 2, 2}, {"Speaker-A", 2, 2},
          {"CABLE In 16ch", 2, 2}},
         "Speaker-B"},
        {"two engines' streams, one renamed by the server",
         {{"CABLE Out 16ch", 2, 0}, {"bv-engine-17-01", 2, 2}, {"bv-engine-17", 2, 2}, {"Speaker-B", 2, 2},
          {"CABLE In 16ch", 2, 2}},
         "Speaker-B"},
        {"jackd: system before the stream",
         {{"system", 2, 2}, {"CABLE Out 16ch", 2, 0}, {"bv-engine-4242", 2, 2}, {"CABLE In 16ch", 0, 2}},
         "system"},
        {"a name that only begins like an engine's",
         {{"CABLE Out 16ch", 2, 0}, {"bv-engine-mixer", 2, 2}, {"Speaker-B", 2, 2}, {"CABLE In 16ch", 2, 2}},
         "bv-engine-mixer"},
        {"nothing plays but the stream and the cable",
         {{"CABLE Out 16ch", 2, 0}, {"bv-engine-4242", 2, 2}, {"CABLE In 16ch", 2, 2}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryCatalogue lib;
        testing::RecordingConsole console;
        const int host = lib.add_host_api("JACK Audio Connection Kit");
        int cable = -1;
        for (const Device& d : c.devices) {
            const int index = lib.add_device(d.name, host, d.in, d.out);
            if (d.out > 0 && lib.host_api_info(host).default_output_device < 0) lib.set_default_output(host, index);
            if (std::string(d.name) == "CABLE In 16ch") cable = index;
        }
        const MirrorResolution resolved = resolve_mirror(lib, cable);
        if (c.speaker) {
            const MirrorPlan* plan = std::get_if<MirrorPlan>(&resolved);
            ASSERT_NE(plan, nullptr);
            EXPECT_EQ(device_name(plan->speaker), c.speaker);
            EXPECT_EQ(plan->output.device, plan->speaker.index);
            const int channels = c.devices.back().out;
            EXPECT_EQ(get_output_devices(lib, console),
                      (std::vector<SourceOption>{{"CABLE In 16ch (" + std::to_string(channels) + "ch)", cable}}));
        } else {
            const MirrorRefusal* refusal = std::get_if<MirrorRefusal>(&resolved);
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(*refusal, MirrorRefusal::speaker_is_source);
            EXPECT_TRUE(get_output_devices(lib, console).empty());
        }
    }
}

// A choice's mirror, looked up by its label in a library that listed no entries for it: the
// first device of that label that works as a source, found by the format checks of that label's
// devices only; else the first of them, whose resolution says what stops it.
TEST_F(SourceList, ChoiceFindsItsMirrorByLabelAmongThatLabelsDevicesOnly) {
    struct Case {
        const char* what;
        int refused_rate;        // the format checks refuse this rate (0: none, 1: every rate)
        std::string label;
        std::optional<int> index;  // the device chosen, none: no device has the label
        bool plan;               // it resolves into a mirror (else a refusal)
        size_t checked;          // format checks asked
    };
    const Case cases[] = {
        {"the speaker's label: one device, tried without a check", 0, "Speakers (Onboard) (2ch)", 0, false, 0},
        {"the same label twice: the first that works", 44100, "CABLE In 16ch (Virtual Cable) (16ch)", 4, true, 4},
        {"the same label twice, neither works: the first", 1, "CABLE In 16ch (Virtual Cable) (16ch)", 1, true, 4},
        {"no such label", 0, "CABLE In 8ch (8ch)", std::nullopt, false, 0},
    };
    // The same cable through two host APIs; through the first its recording end runs at 44.1 kHz.
    for (const double rate : {44100.0, 48000.0}) {
        const int host = lib.add_host_api(rate == 44100.0 ? "MME" : "Windows WASAPI");
        lib.set_default_output(host, lib.add_device("Speakers (Onboard)", host, 0, 2));
        lib.add_device("CABLE In 16ch (Virtual Cable)", host, 0, 16);
        lib.add_device("CABLE Out 16ch (Virtual Cable)", host, 16, 0, rate);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t checked = 0;
        lib.accepts = [&](const StreamSide&, double rate) {
            ++checked;
            return c.refused_rate == 1 ? false : rate != c.refused_rate;
        };
        const std::optional<LabelledMirror> found = mirror_for_label(lib, c.label);
        EXPECT_EQ(checked, c.checked);
        ASSERT_EQ(found.has_value(), c.index.has_value());
        if (!found) continue;
        EXPECT_EQ(found->index, *c.index);
        EXPECT_EQ(std::holds_alternative<MirrorPlan>(found->resolved), c.plan);
    }
}

}  // namespace
}  // namespace brevanta

namespace brevanta {
namespace {

// Odd device names, each as a cable's playback end with a recording end named by the rule.
// Every one gives a sensible label or no entry, never a crash.
TEST(HostileNames, GiveASensibleLabelOrNoEntry) {
    const std::string long_name = "CABLE In " + std::string(1024, 'x');
    const struct {
        const char* what;
        std::optional<std::string> playback;
        std::optional<std::string> recording;
        std::optional<std::string> label;  // nullopt: no entry
        int pairs = 1;                     // how many times the pair is listed
    } cases[] = {
        {"empty", "", "", std::nullopt},
        {"missing", std::nullopt, "Out", std::nullopt},
        {"1 KB long", long_name, "CABLE Out " + std::string(1024, 'x'), long_name + " (2ch)"},
        {"invalid UTF-8", "CABLE \xff\xfe In", "cable \xff\xfe out", "CABLE \xEF\xBF\xBD\xEF\xBF\xBD In (2ch)"},
        {"only In", "In", "Out", "In (2ch)"},
        {"regex characters", "C.*B+L?E [In] (^$|)", "C.*B+L?E [Out] (x)", "C.*B+L?E [In] (^$|) (2ch)"},
        {"regex that would match anything", ".* In", "Zzz", std::nullopt},
        {"combining marks", "Cafe\xCC\x81 In", "cafe\xCC\x81 out", "Cafe\xCC\x81 In (2ch)"},
        {"right-to-left", "\xD7\x9B\xD7\x91\xD7\x9C In", "\xD7\x9B\xD7\x91\xD7\x9C Out",
         "\xD7\x9B\xD7\x91\xD7\x9C In (2ch)"},
        {"starts with ' ('", " (In)", "Anything", " (In) (2ch)"},
        {"control characters", "CABLE\tIn\n", "cable\tout\n2", "CABLE\tIn\n (2ch)"},
        {"the same label twice", "CABLE In", "CABLE Out", "CABLE In (2ch)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryCatalogue lib;
        testing::RecordingConsole console;
        const int host = lib.add_host_api("ALSA");
        lib.set_default_output(host, lib.add_device("default", host, 0, 2));
        for (int i = 0; i < c.pairs; ++i) {
            lib.add_device(c.playback, host, 0, 2);
            lib.add_device(c.recording, host, 2, 0);
        }
        const std::vector<SourceOption> options = get_output_devices(lib, console);
        if (c.label) {
            // One entry per playback end, each with its own device even when the labels agree.
            ASSERT_EQ(options.size(), static_cast<std::size_t>(c.pairs));
            for (const SourceOption& o : options) EXPECT_EQ(o.label, *c.label);
            if (c.pairs == 2) {
                EXPECT_NE(options[0].index, options[1].index);
            }
        } else {
            EXPECT_TRUE(options.empty());
        }
        EXPECT_TRUE(console.lines().empty());
    }
}

}  // namespace
}  // namespace brevanta
