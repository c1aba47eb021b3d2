#include "cable_mirror_fixture.h"

#include <chrono>
#include <functional>

namespace brevanta {
namespace {

using Line = testing::RecordingConsole::Line;
using Statuses = std::vector<MirrorStatus>;
using Events = std::vector<std::string>;

class Mirror : public testing::CableMirrorTest {
protected:
    std::string start_capturing_stdout() {
        ::testing::internal::CaptureStdout();
        mirror.startMirroring();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(Mirror, StartsDuplexStreamFromRecordingEndToDefaultSpeaker) {
    const std::string out = start_capturing_stdout();
    EXPECT_EQ(out, "Capturing 'CABLE Out 16ch' (index 2) -> default speaker 'system' (index 0), 2->2 ch @ 48000 Hz\n");
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));
    EXPECT_EQ(console.lines(), (std::vector<Line>{{"Mirroringing CABLE In 16ch (16ch) to system", "success"}}));
    EXPECT_EQ(console.statuses(), Statuses{MirrorStatus::mirroring});
    ASSERT_TRUE(mirror.running());
}

TEST_F(Mirror, ChannelCountsAndWholeNumberRate) {
    struct Case {
        int capture_inputs;
        int speaker_outputs;
        double rate;
        const char* opened;
    } cases[] = {
        {1, 2, 48000.0, "open 3->0 1ch->2ch @48000"},   // mono cable spread to a stereo speaker
        {2, 1, 44100.0, "open 3->0 2ch->1ch @44100"},   // stereo cable to a mono speaker
        {16, 8, 44100.75, "open 3->0 2ch->2ch @44100"},  // fractional default rate cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        lib.clear();
        const int h = lib.add_host_api("ALSA");
        const int spk = lib.add_device("default", h, 0, c.speaker_outputs);
        lib.set_default_output(h, spk);
        lib.add_device("pad", h, 0, 0);
        lib.add_device("Line In", h, 0, 2);
        lib.add_device("Line Out", h, c.capture_inputs, 0, c.rate);
        mirror.select_source({"Line In (2ch)", 2});
        const size_t before = lib.events().size();
        start_capturing_stdout();
        ASSERT_GT(lib.events().size(), before);
        EXPECT_EQ(lib.events()[before == 0 ? 0 : before + 2], c.opened);  // after the previous stop/close
    }
}

TEST_F(Mirror, SameSourceAgainStopsAndClosesBeforeReopening) {
    start_capturing_stdout();
    start_capturing_stdout();
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start", "stop", "close",
                                    "open 2->0 2ch->2ch @48000", "start"}));
    EXPECT_EQ(lib.open_streams(), 1);
}

// A refusal opens nothing and leaves the status word alone, unless the attempt stopped a running
// mirror for it: then nothing runs any more, and the status says so.
TEST_F(Mirror, RefusalsLeaveNoStreamAndTheStatusTellingTheTruth) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Line expected;
    } cases[] = {
        {"no recording end", [&] { mirror.select_source({"Mic In (2ch)", lib.add_device("Mic In", host, 0, 2)}); },
         {"No matching capture device found for 'Mic In (2ch)'. Pick a virtual cable (e.g. CABLE In) as the source.",
          "warning"}},
        {"no default speaker", [&] { lib.set_default_output(host, -1); },
         {"No default speaker found.", "error"}},
        {"source is the speaker", [&] { lib.set_default_output(host, cable_in); },
         {"The selected source is already the default speaker, so there is nothing to mirror. Set your real "
          "speakers as the Windows default.",
          "warning"}},
    };
    for (const bool mirroring_before : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mirroring_before ? ", while mirroring" : ", while idle"));
            SetUp();
            if (mirroring_before) {
                start_capturing_stdout();
                ASSERT_TRUE(mirror.running());
            }
            console.clear();
            c.arrange();
            const std::string out = start_capturing_stdout();
            EXPECT_EQ(out, c.expected.message + "\n");
            EXPECT_EQ(console.lines(), std::vector<Line>{c.expected});
            EXPECT_EQ(console.statuses(), mirroring_before ? Statuses{MirrorStatus::error} : Statuses{});
            EXPECT_FALSE(mirror.running());
            EXPECT_EQ(lib.open_streams(), 0);
        }
    }
}

TEST_F(Mirror, FailedOpenOrStartReportsErrorAndClosesWhatOpened) {
    lib.fail_open = true;
    EXPECT_EQ(start_capturing_stdout(),
              "Capturing 'CABLE Out 16ch' (index 2) -> default speaker 'system' (index 0), 2->2 ch @ 48000 Hz\n"
              "Could not start mirror: Invalid sample rate\n");
    EXPECT_EQ(console.lines(), (std::vector<Line>{{"Could not start mirror: Invalid sample rate", "error"}}));
    EXPECT_EQ(console.statuses(), Statuses{MirrorStatus::error});
    EXPECT_FALSE(mirror.running());

    lib.fail_open = false;
    lib.fail_start = true;
    start_capturing_stdout();
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "close"}));
    EXPECT_EQ(lib.open_streams(), 0);
    EXPECT_FALSE(mirror.running());
}

TEST_F(Mirror, FailedStopIsReportedAndTheStreamDroppedUnclosed) {
    lib.fail_stop = true;
    start_capturing_stdout();
    ::testing::internal::CaptureStdout();
    mirror.stopMirroring();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error stopping mirror: Stream is stopped\n");
    EXPECT_FALSE(mirror.running());
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));
}

// A stream whose stop failed stays unclosed, and the library may go on calling its callback: the
// stream and the stream state it feeds are never freed, also when later mirrors come and go
// (one that closed is freed with the next close).
TEST_F(Mirror, StreamWhoseStopFailedIsNeverFreed) {
    lib.fail_stop = true;
    start_capturing_stdout();
    lib.fail_stop = false;
    EXPECT_NE(start_capturing_stdout().find("Error stopping mirror: Stream is stopped"), std::string::npos);
    start_capturing_stdout();  // a third stream after one that stopped and closed
    ::testing::internal::CaptureStdout();
    mirror.stopMirroring();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(lib.wait_for_freed_stream(2, std::chrono::seconds(2))) << "the stream that closed was not freed";
    EXPECT_FALSE(lib.wait_for_freed_stream(1, std::chrono::milliseconds(500))) << "the abandoned stream was freed";
}

TEST_F(Mirror, StopThatNeverReturnsIsBoundedAndAbandoned) {
    lib.block_stop = true;
    mirror.set_stop_timeout(std::chrono::milliseconds(200));
    start_capturing_stdout();
    ::testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    mirror.stopMirroring();
    const auto waited = std::chrono::steady_clock::now() - t0;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_NE(out.find("Error stopping mirror:"), std::string::npos);
    EXPECT_NE(out.find("timed out"), std::string::npos);
    EXPECT_FALSE(mirror.running());
    lib.release_blocked_stops();  // the abandoned stop finishes on its own thread
}

// A library query that fails under a choice escapes to the handler that made it; a mirror that
// was stopped for the choice leaves the status saying error, not mirroring.
TEST_F(Mirror, DeviceQueryFailureEscapesToTheCaller) {
    for (const bool mirroring_before : {false, true}) {
        SCOPED_TRACE(mirroring_before ? "while mirroring" : "while idle");
        SetUp();
        lib.failing_devices.clear();
        if (mirroring_before) {
            start_capturing_stdout();
            ASSERT_TRUE(mirror.running());
        }
        console.clear();
        lib.failing_devices = {cable_in};
        ::testing::internal::CaptureStdout();
        EXPECT_THROW(mirror.startMirroring(), AudioError);
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(mirror.running());
        EXPECT_EQ(console.statuses(), mirroring_before ? Statuses{MirrorStatus::error} : Statuses{});
    }
}

// The library delivers the first blocks while the stream starts; a status flag on one of them
// is reported like any later one, once, whether the reporter writes it before the stop or at it.
TEST_F(Mirror, StatusFlagsOfTheFirstBlockAreReported) {
    lib.first_block_flags = StreamState::kInputUnderflow | StreamState::kPrimingOutput;
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    mirror.stopMirroring();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Capturing 'CABLE Out 16ch' (index 2) -> default speaker 'system' (index 0), 2->2 ch @ 48000 Hz\n"
              "Stream status: input underflow (1 block), priming output (1 block)\n");
}

// Two owners over two catalogues keep their own selection and stream.
TEST_F(Mirror, EachOwnerKeepsItsOwnSelectionAndStream) {
    MemoryCatalogue other_lib;
    testing::RecordingConsole other_console;
    const int h = other_lib.add_host_api("ALSA");
    other_lib.set_default_output(h, other_lib.add_device("default", h, 0, 2));
    other_lib.add_device("Line In", h, 0, 2);
    other_lib.add_device("Line Out", h, 1, 0, 44100.0);
    LocalMirrorHost other_host{other_lib};
    MirrorController other{other_host, &other_console};
    EXPECT_FALSE(other.source_selected());
    other.select_source({"Line In (2ch)", 1});

    start_capturing_stdout();
    ::testing::internal::CaptureStdout();
    other.startMirroring();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(mirror.source_selected(), "CABLE In 16ch (16ch)");
    EXPECT_EQ(mirror.source_selected_index(), cable_in);
    EXPECT_EQ(other.source_selected(), "Line In (2ch)");
    EXPECT_EQ(other.source_selected_index(), 1);
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));
    EXPECT_EQ(other_lib.events(), (Events{"open 2->0 1ch->2ch @44100", "start"}));
    EXPECT_EQ(other_console.lines(), (std::vector<Line>{{"Mirroringing Line In (2ch) to default", "success"}}));

    mirror.stopMirroring();
    EXPECT_FALSE(mirror.running());
    EXPECT_TRUE(other.running());
}

}  // namespace
}  // namespace brevanta
