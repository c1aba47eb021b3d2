// The messages between the window and the audio engine: every message survives its frame whole,
// and each parser refuses what is not exactly one well-formed message of its direction.
#include "common/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace brevanta::wire {
namespace {

SourceList sample_list() {
    return SourceList{SourceListing{{{"CABLE In 16ch (16ch)", 1}, {std::string("bad \xff utf-8 \0 inside (2ch)", 27), 4}},
                                    "Device unavailable"}};
}

MirrorChoice opened() {
    return MirrorChoice{ChoiceResult::opened, MirrorDescription{1, "CABLE Out 16ch", 2, "Speakers", 0, 2, 2, 48000}, ""};
}

// The body of a frame (what the parsers take).
std::string body_of(const std::string& frame) { return frame.substr(4); }

TEST(EngineWire, EveryMessageComesThroughItsFrameWhole) {
    const std::vector<Request> requests{ListRequest{}, OpenLabelRequest{"CABLE In 16ch (16ch)", 5, 50, 60000},
                                        OpenLabelRequest{"", 1, 1, 1}, StopRequest{}};
    for (const Request& r : requests) {
        const std::string f = frame(r);
        uint32_t length = 0;
        std::memcpy(&length, f.data(), 4);  // little-endian on every machine we build for
        EXPECT_EQ(length, f.size() - 4);
        EXPECT_EQ(parse_request(body_of(f)), r) << r.index();
        EXPECT_FALSE(parse_engine_message(body_of(f))) << "a request parsed as an engine message: " << r.index();
    }
    const std::vector<EngineMessage> messages{
        Hello{}, sample_list(), SourceList{}, SourceList{{{}, "no audio server"}}, Chosen{opened()},
        Chosen{{ChoiceResult::failed, opened().mirror, "Invalid number of channels"}},
        Chosen{{ChoiceResult::not_offered, std::nullopt, ""}}, Chosen{{ChoiceResult::speaker_is_source, std::nullopt, ""}},
        Chosen{{ChoiceResult::failed, MirrorDescription{3, "ODD Out", 4, "Mute", 6, 2, 0, -1}, "no stream"}},
        Stopped{""}, Stopped{"timed out"}, Failed{"Invalid number of channels"},
        Line{"Stream status: input overflow (2 blocks)"}, Lost{"audio server gone"}, Lost{"'Speakers' went away", true}, DefaultSpeakerChanged{}};
    for (const EngineMessage& m : messages) {
        const std::string f = frame(m);
        EXPECT_EQ(parse_engine_message(body_of(f)), m) << m.index();
        EXPECT_FALSE(parse_request(body_of(f))) << "an engine message parsed as a request: " << m.index();
    }
}

// Refusals, each from a well-formed message spoiled in one way.
TEST(EngineWire, ParsersRefuseWhatIsNotExactlyOneMessage) {
    const std::string open = body_of(frame(OpenLabelRequest{"CABLE", 250, 1000, 2000}));
    const std::string list = body_of(frame(SourceList{{{{"Cab", 3}}, "Bad"}}));
    const std::string chosen = body_of(frame(Chosen{opened()}));
    // Where the chosen mirror's fields are: after the tag, the result and the mirror's presence.
    constexpr size_t kMirror = 1 + 4 + 1;
    constexpr size_t kChannels = kMirror + 4 + 4 + 14 + 4 + 4 + 8 + 4;
    const auto with_double_at = [](std::string body, size_t at, double v) {
        std::memcpy(body.data() + at, &v, sizeof v);
        return body;
    };
    const auto with_u32_at = [](std::string body, size_t at, uint32_t v) {
        std::memcpy(body.data() + at, &v, sizeof v);
        return body;
    };
    struct Case {
        const char* what;
        std::string body;
        bool request;  // which parser
    };
    const Case cases[] = {
        {"empty", "", true},
        {"unknown tag", std::string(1, '\x06'), true},
        {"engine tag as a request", std::string(1, '\x40'), true},
        {"request tag as a message", std::string(1, '\x01'), false},
        {"a byte too many", body_of(frame(StopRequest{})) + "x", true},
        {"open cut short", open.substr(0, open.size() - 1), true},
        {"open with a tick of 0 ms", with_u32_at(open, 1 + 4 + 5, 0), true},
        {"open with a stall past a minute", with_u32_at(open, 1 + 4 + 5 + 4, 60001), true},
        {"open whose label is longer than the body", with_u32_at(open, 1, 200), true},
        {"entries cut short", list.substr(0, list.size() - 1), false},
        {"entries counting more than they hold", with_u32_at(list, 1, 2), false},
        {"entries with a huge count", with_u32_at(list, 1, 0xFFFFFFF0u), false},
        {"an entry with a negative index", with_u32_at(list, 1 + 4 + 4 + 3, 0xFFFFFFFFu), false},
        {"entries whose failure flag is 2", list.substr(0, 1 + 4 + 11) + "\x02" + list.substr(1 + 4 + 11 + 1), false},
        {"a choice with an unknown result", with_u32_at(chosen, 1, 6), false},
        {"a choice with more channels than any device", with_u32_at(chosen, kChannels, kMaxChannels + 1), false},
        {"a choice with a NaN rate", with_double_at(chosen, kChannels + 8, std::nan("")), false},
        {"a choice with an infinite rate", with_double_at(chosen, kChannels + 8, std::numeric_limits<double>::infinity()),
         false},
        {"a choice cut short", chosen.substr(0, chosen.size() - 1), false},
        {"string longer than the body", body_of(frame(Line{"abc"})).substr(0, 1) + std::string("\xff\xff\x00\x00", 4) + "abc",
         false},
        {"hello cut short", std::string("\x40\x01\x00", 3), false},
        {"default speaker notice with a byte too many", body_of(frame(DefaultSpeakerChanged{})) + "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.request) {
            EXPECT_FALSE(parse_request(c.body));
        } else {
            EXPECT_FALSE(parse_engine_message(c.body));
        }
    }
}

// The bytes themselves, field by field: an engine and a window of the same protocol must agree on
// them, which a message coming through its own frame whole cannot show (a writer and a reader that
// swap two fields together still agree with each other).
TEST(EngineWire, FramesKeepTheirBytes) {
    struct Case {
        const char* what;
        std::string frame;
        std::string hex;
    };
    const Case cases[] = {
        {"list", frame(ListRequest{}), "01000000" "01"},
        {"open", frame(OpenLabelRequest{"CABLE", 250, 1000, 2000}),
         "16000000" "05" "05000000" "4341424c45"                // length, tag, the label "CABLE"
         "fa000000" "e8030000" "d0070000"},                     // tick, stall, first block (ms)
        {"stop", frame(StopRequest{}), "01000000" "04"},
        {"hello", frame(Hello{}), "05000000" "40" "05000000"},
        {"entries", frame(SourceList{{{{"Cab", 3}, {"X", 0}}, "Bad"}}),
         "21000000" "4b" "02000000"                             // entries
         "03000000" "436162" "03000000"                         // "Cab", index 3
         "01000000" "58" "00000000"                             // "X", index 0
         "01" "03000000" "426164"},                             // a failure, "Bad"
        {"entries without a failure", frame(SourceList{}), "06000000" "4b" "00000000" "00"},
        {"chosen", frame(Chosen{{ChoiceResult::opened, MirrorDescription{1, "Out", 2, "Spk", 0, 2, 1, 48000}, ""}}),
         "34000000" "4c" "00000000" "01"                        // opened, a mirror
         "01000000" "03000000" "4f7574" "02000000"              // source, capture "Out" and its index
         "03000000" "53706b" "00000000"                         // speaker "Spk" and its index
         "02000000" "01000000" "000000000070e740"               // channels in, out, rate
         "00000000"},                                           // no failure
        {"refused", frame(Chosen{{ChoiceResult::speaker_is_source, std::nullopt, ""}}),
         "0a000000" "4c" "04000000" "00" "00000000"},
        {"failed", frame(Chosen{{ChoiceResult::failed, std::nullopt, "No"}}),
         "0c000000" "4c" "05000000" "00" "02000000" "4e6f"},
        {"stopped", frame(Stopped{"late"}), "09000000" "44" "04000000" "6c617465"},
        {"lost", frame(Lost{"gone", true}), "0a000000" "48" "04000000" "676f6e65" "01"},  // reason, the speaker went
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string hex;
        for (const unsigned char byte : c.frame) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
        EXPECT_EQ(hex, c.hex);
    }
}

TEST(EngineWire, FrameReaderCutsFramesFromAnyPiecesAndRefusesAHugeLength) {
    const std::string stream = frame(DefaultSpeakerChanged{}) + frame(Line{"one"}) + frame(sample_list()) + frame(Lost{"x"});
    // Fed a byte at a time and whole: the same four bodies.
    for (const size_t piece : {size_t{1}, stream.size()}) {
        FrameReader reader;
        std::vector<EngineMessage> got;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.feed(std::string_view(stream).substr(at, piece));
            while (auto body = reader.next()) got.push_back(*parse_engine_message(*body));
        }
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[2], EngineMessage(sample_list()));
        EXPECT_EQ(reader.buffered(), 0u);
    }
    for (const uint32_t length : {0u, kMaxBody + 1}) {
        FrameReader reader;
        std::string bad(4, '\0');
        std::memcpy(bad.data(), &length, 4);
        reader.feed(bad + "rest");
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.broken()) << length;
    }
}

}  // namespace
}  // namespace brevanta::wire
