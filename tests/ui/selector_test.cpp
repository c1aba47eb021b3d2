/*
 * Checks how the window's source list, console and status label follow the mirror, over a scripted
 * audio library that records its stream calls as text. A test adds devices, calls build(), acts
 * through choose() or the window's own methods, and then compares lib.events(), the mirror's state
 * and the console. The order matters: devices added before build() are in the first list, and
 * later changes show only after a refresh. Standard output is captured around calls that start a
 * mirror, and one test also reads it.
 */
#include "gui_fixture.h"
#include "engine/stream_state.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace brevanta::testing {
namespace {

using Events = std::vector<std::string>;

class Selector : public GuiTest {
protected:
    // One JACK-like host: speaker "system" and a 16-channel cable.
    void add_cable_host(const std::string& host_name = "JACK Audio Connection Kit") {
        // Devices are numbered in the order they are added: on the first call the speaker is 0,
        // the cable's In side 1 and its Out side 2. The list offers the In side, but the sound is
        // read from the Out side, which is why the events below say "open 2->0".
        const int host = lib.add_host_api(host_name);
        lib.set_default_output(host, lib.add_device("system", host, 2, 2));
        lib.add_device("CABLE In 16ch", host, 0, 16);
        lib.add_device("CABLE Out 16ch", host, 16, 0);
    }
    // Matches a whole console line exactly, wherever it stands in the console.
    bool console_has(const std::string& message) const {
        for (const std::string& m : console_messages())
            if (m == message) return true;
        return false;
    }
    std::string status_text() const { return window->status_label->text().toStdString(); }
};

// Building the window shows and selects the first entry but opens no stream; mirroring waits for a
// choice.
TEST_F(Selector, FirstEntryIsShownAndSelectedWithoutMirroring) {
    add_cable_host();
    build();
    EXPECT_EQ(window->output_channel_var(), "CABLE In 16ch (16ch)");
    EXPECT_EQ(mirror.source_selected(), "CABLE In 16ch (16ch)");
    // This is the device number of the cable's In side, not its row in the list, which is 0.
    EXPECT_EQ(mirror.source_selected_index(), 1);
    EXPECT_TRUE(lib.events().empty());
    EXPECT_FALSE(console_has("No working audio sources found"));
}

TEST_F(Selector, NoSourcesLeavesTheTextEmptyAndSaysSo) {
    build();
    EXPECT_EQ(window->output_channel_var(), "");
    EXPECT_FALSE(mirror.source_selected());
    EXPECT_TRUE(console_has("No working audio sources found"));
}

// Choosing the entry that is already running is not ignored: the old stream is stopped and closed
// before the new one opens, so two are never open at once.
TEST_F(Selector, ChoosingStartsTheMirrorAndChoosingAgainRestartsIt) {
    add_cable_host();
    build();
    ::testing::internal::CaptureStdout();
    choose(0);
    choose(0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The cable has 16 channels, yet the stream is opened with the speaker's 2 on both sides.
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start", "stop", "close",
                                    "open 2->0 2ch->2ch @48000", "start"}));
    EXPECT_NE(out.find("after select\nCapturing 'CABLE Out 16ch'"), std::string::npos) << out;
    EXPECT_TRUE(console_has("Output channel set to: CABLE In 16ch (16ch)"));
    EXPECT_TRUE(console_has("Mirroringing CABLE In 16ch (16ch) to system"));
    EXPECT_EQ(status_text(), "\u25CF MIRRORING");
}

// The second host's devices are 3, 4 and 5, so row 1 stands for device 4. Both rows carry the same
// label, and the selection is expected to land on the first match, device 1.
TEST_F(Selector, DuplicateLabelsSelectTheFirstEntry) {
    add_cable_host();
    add_cable_host();  // the same cable through a second host API
    build();
    ASSERT_EQ(window->output_channel_dropdown->count(), 2);
    ::testing::internal::CaptureStdout();
    choose(1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(mirror.source_selected_index(), 1);
    EXPECT_EQ(lib.events().front(), "open 2->0 2ch->2ch @48000");
}

// Keeping the shown entry does not count as choosing it, so no stream opens and the text stays.
TEST_F(Selector, RefreshKeepsAShownEntryThatIsStillOffered) {
    add_cable_host();
    build();
    window->refresh_output_channels();
    EXPECT_TRUE(lib.events().empty());  // nothing starts, even with no mirror running
    EXPECT_EQ(window->output_channel_var(), "CABLE In 16ch (16ch)");
}

// Losing the list does not end a stream that is already open: the mirror keeps its source and runs
// on until it is stopped.
TEST_F(Selector, RefreshToAnEmptyListClearsTheTextAndLeavesTheMirrorRunning) {
    add_cable_host();
    build();
    ::testing::internal::CaptureStdout();
    choose(0);
    ::testing::internal::GetCapturedStdout();
    lib.clear();
    window->refresh_output_channels();
    EXPECT_EQ(window->output_channel_var(), "");
    EXPECT_EQ(window->output_channel_dropdown->count(), 0);
    EXPECT_TRUE(console_has("No working audio sources found"));
    EXPECT_EQ(lib.open_streams(), 1);
    EXPECT_EQ(mirror.source_selected(), "CABLE In 16ch (16ch)");

    window->stop_mirror();  // Stop still stops it
    EXPECT_EQ(lib.open_streams(), 0);
    EXPECT_EQ(status_text(), "\u25CF STOPPED");
}

// Unlike building over a filled list, a refresh that fills an empty one acts as a choice: the
// first entry is shown and its mirror starts.
TEST_F(Selector, RefreshWhenSourcesAppearShowsAndMirrorsTheFirst) {
    build();
    add_cable_host();
    ::testing::internal::CaptureStdout();
    window->refresh_output_channels();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(window->output_channel_var(), "CABLE In 16ch (16ch)");
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));
    EXPECT_TRUE(console_has("Output channel set to: CABLE In 16ch (16ch)"));
}

TEST_F(Selector, StopReportsWhetherAMirrorWasRunning) {
    add_cable_host();
    build();
    // Sets a status that stopping would replace, so the unchanged label shows that a Stop with
    // nothing running leaves the status alone.
    window->update_status(MirrorStatus::initializing);
    window->stop_mirror();  // never started
    EXPECT_EQ(console_messages().back(), "No mirror is running.");
    EXPECT_EQ(status_text(), "\u25CF INITIALIZING");

    ::testing::internal::CaptureStdout();
    choose(0);
    window->stop_mirror();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console_messages().back(), "Mirroring stopped.");
    EXPECT_EQ(status_text(), "\u25CF STOPPED");
    window->stop_mirror();  // already stopped
    EXPECT_EQ(console_messages().back(), "No mirror is running.");
}

// A lost mirror reaches the window through its polling, whatever keeps the mirror: the stream
// the library ended is said lost in the console, the status turns to error, and it is closed.
TEST_F(Selector, LostMirrorIsTakenByTheWindowsPolling) {
    add_cable_host();
    mirror.set_watch_settings({std::chrono::milliseconds(5), std::chrono::seconds(10), std::chrono::seconds(10)});
    build();
    // Over a host with nothing to wait on, the window reads on a timer, and only while a mirror
    // runs: idle, nothing wakes it.
    const QTimer* polling = root->findChild<QTimer*>("mirror polling");
    ASSERT_NE(polling, nullptr);
    EXPECT_FALSE(polling->isActive()) << "the window polls while nothing is mirrored";
    ::testing::internal::CaptureStdout();
    choose(0);
    ASSERT_TRUE(mirror.running());
    EXPECT_TRUE(polling->isActive()) << "the window does not poll its running mirror";
    // Marks the stream as ended in its shared state only; the window is not told, so it has to
    // find the loss by polling.
    lib.last_state()->note_stream_finished();
    // Waits for both, the mirror no longer running and the stream closed.
    const bool taken = wait_until([&] { return !mirror.running() && lib.open_streams() == 0; });
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(taken) << "the window never took the loss";
    EXPECT_FALSE(polling->isActive()) << "the window goes on polling with nothing mirrored";
    EXPECT_EQ(console_messages().back(), "Mirror lost: the audio library ended the stream");
    EXPECT_EQ(status_text(), "\u25CF ERROR");
    // The lost stream is still stopped and closed, once each, and no new one is opened.
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start", "stop", "close"}));
}

TEST_F(Selector, FailedStartShowsErrorAndStopThenHasNothingToStop) {
    add_cable_host();
    build();
    // Set after build(), so only opening the stream fails.
    lib.fail_open = true;
    ::testing::internal::CaptureStdout();
    choose(0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status_text(), "\u25CF ERROR");
    EXPECT_EQ(console_messages().back(), "Could not start mirror: Invalid sample rate");
    // A failed start leaves nothing to stop, and the Stop must not cover the error status with the
    // stopped one.
    window->stop_mirror();
    EXPECT_EQ(console_messages().back(), "No mirror is running.");
    EXPECT_EQ(status_text(), "\u25CF ERROR");
}

TEST_F(Selector, FailureEscapingAHandlerGoesToStandardErrorAndTheWindowCarriesOn) {
    add_cable_host();
    build();
    lib.failing_devices = {1};  // the source vanished after the list was built
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The exception must not leave choose(): it ends up on standard error with the handler's name,
    // and nothing is mirrored.
    choose(0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("on_output_channel_selected"), std::string::npos) << err;
    EXPECT_NE(err.find("Invalid device"), std::string::npos) << err;
    EXPECT_FALSE(mirror.running());
    // Sends the button's signal instead of calling the method, which shows that the window's
    // handlers still answer after the failure.
    emit window->stop_button->clicked();
    EXPECT_EQ(console_messages().back(), "No mirror is running.");
}

// A name that is not valid UTF-8 still gives an entry that can be chosen.
TEST_F(Selector, EntryWithInvalidUtf8NameCanBeChosen) {
    const int host = lib.add_host_api("ALSA");
    lib.set_default_output(host, lib.add_device("default", host, 0, 2));
    lib.add_device("CABLE \xff In", host, 0, 2);
    lib.add_device("CABLE \xff Out", host, 2, 0);
    build();
    ::testing::internal::CaptureStdout();
    choose(0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));
    // The single byte ff is shown as the replacement character U+FFFD, in UTF-8 EF BF BD. The
    // label therefore differs from the device's own name, yet choosing it must still find the
    // cable's Out side, device 2.
    EXPECT_EQ(mirror.source_selected(), "CABLE \xEF\xBF\xBD In (2ch)");
}

}  // namespace
}  // namespace brevanta::testing
