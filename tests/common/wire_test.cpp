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

DeviceInfo device(int index, std::optional<std::string> name, int in, int out) {
    DeviceInfo d;
    d.index = index;
    d.name = std::move(name);
    d.hostapi = 1;
    d.max_input_channels = in;
    d.max_output_channels = out;
    d.default_samplerate = 44100.5;
    d.input_latency = {0.005, 0.02};
    d.output_latency = {0.01, 0.04};
    return d;
}

DeviceList sample_list() {
    DeviceList list;
    list.count = 4;
    list.devices = {device(0, "CABLE In 16ch (Virtual Cable)", 0, 16), device(1, std::nullopt, 2, 0),
                    device(2, std::string("bad \xff utf-8 \0 inside", 20), 1, 1)};
    list.error = "Device unavailable";
    list.host_apis = {{1, HostApiInfo{"Windows WASAPI", 0}, ""}, {3, std::nullopt, "Invalid host API"}};
    return list;
}

// The body of a frame (what the parsers take).
std::string body_of(const std::string& frame) { return frame.substr(4); }

TEST(EngineWire, EveryMessageComesThroughItsFrameWhole) {
    const StreamSide side{7, 2, true, 0.0275};
    const std::vector<Request> requests{ListRequest{}, CheckRequest{true, side, 48000}, CheckRequest{false, side, 0},
                                        OpenRequest{side, StreamSide{3, 1, false, 0.5}, 44100, 5, 50, 60000},
                                        StopRequest{}, CheckAllRequest{},
                                        CheckAllRequest{{{true, side, 48000}, {false, StreamSide{3, 1, false, 0.5}, 0}}}};
    for (const Request& r : requests) {
        const std::string f = frame(r);
        uint32_t length = 0;
        std::memcpy(&length, f.data(), 4);  // little-endian on every machine we build for
        EXPECT_EQ(length, f.size() - 4);
        EXPECT_EQ(parse_request(body_of(f)), r) << r.index();
        EXPECT_FALSE(parse_engine_message(body_of(f))) << "a request parsed as an engine message: " << r.index();
    }
    const std::vector<EngineMessage> messages{
        Hello{}, sample_list(), DeviceList{-1, {}, "no audio server", {}}, Checked{true}, Opened{},
        Stopped{""}, Stopped{"timed out"}, Failed{"Invalid number of channels"},
        Line{"Stream status: input overflow (2 blocks)"}, Lost{"audio server gone"}, Lost{"'Speakers' went away", true}, DefaultSpeakerChanged{},
        CheckedAll{}, CheckedAll{{true, false, true}}};
    for (const EngineMessage& m : messages) {
        const std::string f = frame(m);
        EXPECT_EQ(parse_engine_message(body_of(f)), m) << m.index();
        EXPECT_FALSE(parse_request(body_of(f))) << "an engine message parsed as a request: " << m.index();
    }
}

// Refusals, each from a well-formed message spoiled in one way.
TEST(EngineWire, ParsersRefuseWhatIsNotExactlyOneMessage) {
    const std::string open = body_of(frame(OpenRequest{StreamSide{1, 2, false, 0.01}, StreamSide{2, 2, false, 0.01},
                                                       48000, 250, 1000, 2000}));
    const std::string list = body_of(frame(sample_list()));
    const std::string checks = body_of(frame(CheckAllRequest{{{true, StreamSide{1, 2, false, 0.01}, 48000}}}));
    const std::string checked = body_of(frame(CheckedAll{{true, false}}));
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
        {"unknown tag", std::string(1, '\x05'), true},
        {"engine tag as a request", std::string(1, '\x40'), true},
        {"request tag as a message", std::string(1, '\x01'), false},
        {"a byte too many", body_of(frame(StopRequest{})) + "x", true},
        {"open cut short", open.substr(0, open.size() - 1), true},
        {"open with NaN rate", with_double_at(open, 1 + 17 + 17, std::nan("")), true},
        {"open with infinite latency", with_double_at(open, 1 + 4 + 4 + 1, std::numeric_limits<double>::infinity()), true},
        {"list with a NaN rate", with_double_at(list, 1 + 8 + 4 + 1 + 4 + 29 + 12, std::nan("")), false},
        {"open with negative rate", with_double_at(open, 1 + 17 + 17, -48000), true},
        {"open with zero channels", with_u32_at(open, 1 + 4, 0), true},
        {"open with a tick of 0 ms", with_u32_at(open, 1 + 17 + 17 + 8, 0), true},
        {"check with a boolean of 2", std::string("\x02\x02", 2) + open.substr(1, 17) + open.substr(35, 8), true},
        {"list cut short", list.substr(0, list.size() - 3), false},
        {"list with more records than its count", with_u32_at(list, 1, 2), false},
        {"list with a huge record count", with_u32_at(list, 1 + 4, 0xFFFFFFF0u), false},
        {"list whose first record has another index", with_u32_at(list, 1 + 8, 5), false},
        {"string longer than the body", body_of(frame(Line{"abc"})).substr(0, 1) + std::string("\xff\xff\x00\x00", 4) + "abc",
         false},
        {"hello cut short", std::string("\x40\x01\x00", 3), false},
        {"default speaker notice with a byte too many", body_of(frame(DefaultSpeakerChanged{})) + "x", false},
        {"checks cut short", checks.substr(0, checks.size() - 1), true},
        {"checks with more than their count", with_u32_at(checks, 1, 0), true},
        {"checks counting more than a request may hold", with_u32_at(checks, 1, kMaxChecks + 1), true},
        {"checks with zero channels", with_u32_at(checks, 1 + 4 + 1 + 4, 0), true},
        {"answers with a boolean of 2", checked.substr(0, checked.size() - 1) + "\x02", false},
        {"answers counting more than they hold", with_u32_at(checked, 1, 3), false},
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
    DeviceInfo named = device(0, "Cab", 0, 16);
    named.default_samplerate = 48000;
    named.input_latency = {0.5, 1};
    named.output_latency = {0.25, 2};
    DeviceInfo unnamed;
    unnamed.index = 1;
    unnamed.hostapi = 2;
    unnamed.max_input_channels = 2;
    unnamed.default_samplerate = -1;
    struct Case {
        const char* what;
        std::string frame;
        std::string hex;
    };
    const Case cases[] = {
        {"check", frame(CheckRequest{true, StreamSide{7, 2, true, 0.5}, 48000}),
         "1b000000" "02" "01"                                   // length, tag, input
         "07000000" "02000000" "01" "000000000000e03f"          // device, channels, auto_convert, latency
         "000000000070e740"},                                   // rate
        {"open", frame(OpenRequest{StreamSide{1, 2, false, 0.25}, StreamSide{2, 16, true, 0.5}, 44100, 250, 1000, 2000}),
         "37000000" "03"
         "01000000" "02000000" "00" "000000000000d03f"          // input
         "02000000" "10000000" "01" "000000000000e03f"          // output
         "000000008088e540"                                     // rate
         "fa000000" "e8030000" "d0070000"},                     // tick, stall, first block (ms)
        {"checks", frame(CheckAllRequest{{{false, StreamSide{3, 1, false, 0.5}, 0}}}),
         "1f000000" "10" "01000000"                             // count
         "00" "03000000" "01000000" "00" "000000000000e03f" "0000000000000000"},
        {"hello", frame(Hello{}), "05000000" "40" "05000000"},
        {"list", frame(DeviceList{3, {named, unnamed}, "Bad", {{1, HostApiInfo{"JACK", 0}, ""}, {2, std::nullopt, "No"}}}),
         "a9000000" "41" "03000000" "02000000"                  // count, records
         "00000000" "01" "03000000" "436162"                    // index, a name, "Cab"
         "01000000" "00000000" "10000000" "000000000070e740"    // host API, in, out, rate
         "000000000000e03f" "000000000000f03f" "000000000000d03f" "0000000000000040"
         "01000000" "00"                                        // index, no name
         "02000000" "02000000" "00000000" "000000000000f0bf"
         "0000000000000000" "0000000000000000" "0000000000000000" "0000000000000000"
         "03000000" "426164"                                    // error "Bad"
         "02000000"                                             // host APIs
         "01000000" "01" "04000000" "4a41434b" "00000000"       // index, a record, "JACK", default output
         "02000000" "00" "02000000" "4e6f"},                    // index, no record, "No"
        {"answers", frame(CheckedAll{{true, false, true}}), "08000000" "4a" "03000000" "01" "00" "01"},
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
