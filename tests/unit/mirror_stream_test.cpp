/*
 * Drives startMirroring() and stopMirroring() over an in-memory audio library and compares three
 * records of each run: the text on standard output, the lines and statuses on the console, and the
 * library's log of open, start, stop and close. The functions under test keep their state outside
 * the fixture: the installed library, the selected source, the stop timeout and _mirror_stream.
 * The fixture therefore installs a library and a source before each test and takes them away
 * afterwards. Failures are arranged through switches on the library, set before the call they are
 * to affect.
 */
#include "audio/memory_catalogue.h"
#include "audio/mirror_stream.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace brevanta {
namespace {

using Line = testing::RecordingConsole::Line;
using Status = testing::RecordingConsole::Status;
using Events = std::vector<std::string>;

class Mirror : public ::testing::Test {
protected:
    MemoryCatalogue lib;
    testing::ScopedConsole scoped;
    // Order matters from here on: lib must be declared above these initialisers, and the devices
    // get indexes 0, 1 and 2 in turn, which the expected texts spell out ("open 2->0" is cable_out
    // to speaker). The two numbers after the host are input and output channels, so cable_in is a
    // playback end and cable_out the recording end.
    int host = lib.add_host_api("JACK Audio Connection Kit");
    int speaker = lib.add_device("system", host, 2, 2);
    int cable_in = lib.add_device("CABLE In 16ch", host, 0, 16);
    int cable_out = lib.add_device("CABLE Out 16ch", host, 16, 0, 48000.0);

    void SetUp() override {
        lib.set_default_output(host, speaker);
        set_audio_library(&lib);
        select_source({"CABLE In 16ch (16ch)", cable_in});
    }
    // The mirror is stopped while its library is still installed. The timeout goes back to 3000 ms
    // because one test shortens it, and a selection left behind would reach the next test.
    void TearDown() override {
        stopMirroring();
        set_audio_library(nullptr);
        set_stop_timeout(std::chrono::milliseconds(3000));
        source_selected.reset();
        source_selected_index.reset();
    }
    // Returns only what this start prints. GoogleTest allows one capture of standard output at a
    // time, so a caller must not have one open.
    std::string start_capturing_stdout() {
        ::testing::internal::CaptureStdout();
        startMirroring();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(Mirror, StartsDuplexStreamFromRecordingEndToDefaultSpeaker) {
    const std::string out = start_capturing_stdout();
    EXPECT_EQ(out, "Capturing 'CABLE Out 16ch' (index 2) -> default speaker 'system' (index 0), 2->2 ch @ 48000 Hz\n");
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));
    EXPECT_EQ(scoped.console.lines(), (std::vector<Line>{{"Mirroringing CABLE In 16ch (16ch) to system", "success"}}));
    EXPECT_EQ(scoped.console.statuses(), (std::vector<Status>{{"MIRRORING", "#a6e3a1"}}));
    ASSERT_TRUE(_mirror_stream);
}

TEST_F(Mirror, ChannelCountsAndWholeNumberRate) {
    // Each side is opened with at most two channels: 16 inputs and 8 outputs give 2ch->2ch, while
    // a single channel stays 1.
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
        // Takes index 1, so that "Line In" is 2, as selected below, and "Line Out" is 3, as in
        // "open 3->0".
        lib.add_device("pad", h, 0, 0);
        lib.add_device("Line In", h, 0, 2);
        lib.add_device("Line Out", h, c.capture_inputs, 0, c.rate);
        select_source({"Line In (2ch)", 2});
        const size_t before = lib.events().size();
        start_capturing_stdout();
        ASSERT_GT(lib.events().size(), before);
        // With 2 events logged before, the old mirror's stop and close are entries 2 and 3 and the
        // new open is entry 4; with an empty log the open is entry 0.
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

TEST_F(Mirror, RefusalsLeaveNoStreamAndTheStatusWordAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Line expected;
    } cases[] = {
        {"no recording end", [&] { select_source({"Mic In (2ch)", lib.add_device("Mic In", host, 0, 2)}); },
         {"No matching capture device found for 'Mic In (2ch)'. Pick a virtual cable (e.g. CABLE In) as the source.",
          "warning"}},
        {"no default speaker", [&] { lib.set_default_output(host, -1); },
         {"No default speaker found.", "error"}},
        {"source is the speaker", [&] { lib.set_default_output(host, cable_in); },
         {"The selected source is already the default speaker, so there is nothing to mirror. Set your real "
          "speakers as the Windows default.",
          "warning"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run again for each case, since the previous one changed the selection or the default
        // speaker.
        SetUp();
        start_capturing_stdout();  // a running mirror first
        ASSERT_TRUE(_mirror_stream);
        scoped.console.clear();
        c.arrange();
        const std::string out = start_capturing_stdout();
        EXPECT_EQ(out, c.expected.message + "\n");
        EXPECT_EQ(scoped.console.lines(), std::vector<Line>{c.expected});
        EXPECT_TRUE(scoped.console.statuses().empty());
        EXPECT_FALSE(_mirror_stream);
        // A refused start has still ended the mirror that was running.
        EXPECT_EQ(lib.open_streams(), 0);
    }
}

TEST_F(Mirror, FailedOpenOrStartReportsErrorAndClosesWhatOpened) {
    lib.fail_open = true;
    EXPECT_EQ(start_capturing_stdout(),
              "Capturing 'CABLE Out 16ch' (index 2) -> default speaker 'system' (index 0), 2->2 ch @ 48000 Hz\n"
              "Could not start mirror: Invalid sample rate\n");
    EXPECT_EQ(scoped.console.lines(), (std::vector<Line>{{"Could not start mirror: Invalid sample rate", "error"}}));
    EXPECT_EQ(scoped.console.statuses(), (std::vector<Status>{{"ERROR", "#f38ba8"}}));
    EXPECT_FALSE(_mirror_stream);

    lib.fail_open = false;
    lib.fail_start = true;
    start_capturing_stdout();
    // Two starts, yet one open: the failed open left no entry, and a stream that opened but did
    // not start is closed without a stop.
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "close"}));
    EXPECT_EQ(lib.open_streams(), 0);
    EXPECT_FALSE(_mirror_stream);
}

TEST_F(Mirror, FailedStopIsReportedAndTheStreamDroppedUnclosed) {
    lib.fail_stop = true;
    start_capturing_stdout();
    ::testing::internal::CaptureStdout();
    stopMirroring();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error stopping mirror: Stream is stopped\n");
    EXPECT_FALSE(_mirror_stream);
    // Neither a stop nor a close is logged after the failure, though the handle is gone.
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));
}

TEST_F(Mirror, StopThatNeverReturnsIsBoundedAndAbandoned) {
    lib.block_stop = true;
    set_stop_timeout(std::chrono::milliseconds(200));
    start_capturing_stdout();
    ::testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    stopMirroring();
    const auto waited = std::chrono::steady_clock::now() - t0;
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Far above the 200 ms timeout, so a slow machine does not fail the test.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_NE(out.find("Error stopping mirror:"), std::string::npos);
    EXPECT_NE(out.find("timed out"), std::string::npos);
    EXPECT_FALSE(_mirror_stream);
    lib.release_blocked_stops();  // the abandoned stop finishes on its own thread
}

TEST_F(Mirror, DeviceQueryFailureEscapesToTheCaller) {
    lib.failing_devices = {cable_in};
    // Called directly: an exception would leave start_capturing_stdout() before it ends its
    // capture. Unlike a failed open, this error is not turned into a console line.
    EXPECT_THROW(startMirroring(), AudioError);
    EXPECT_FALSE(_mirror_stream);
}

}  // namespace
}  // namespace brevanta
