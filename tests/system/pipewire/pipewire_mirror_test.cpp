// The mirror on a PipeWire desktop: the program's audio code, started through PipeWire's JACK
// library (pw-jack), against a private headless PipeWire session with two sinks of which the
// second one created is the default, and a cable made with pw-loopback
// (tests/support/pipewire_session.sh). A tone played into the cable must reach the default sink
// and not the other one, and Stop must silence it.
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "engine/portaudio_library.h"
#include "window_audio/engine_mirror_host.h"
#include "system/pipewire/pipewire_test_steps.h"
#include "system/pipewire/sink_levels.h"
#include "support/jack_rig_process.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace brevanta {
namespace {

namespace fs = std::filesystem;

using testing::choose_cable;
using testing::Clock;
using testing::kCableLabel;
using testing::last_is;
using testing::Levels;
using testing::poll_until;
using testing::record_sinks;
using testing::scratch_folder;
using testing::session_verb;
using testing::Undo;

// The tone the cases play into the cable: 440 Hz on both its channels at half scale.
const std::vector<std::string> kToneArgs{"tone", "--to", "CABLE In 16ch", "--channels", "2", "--freq", "440",
                                         "--amp", "0.5", "--name", "bv_pw_tone"};
TEST(PipeWireDesktop, CableMirrorsToTheDefaultSinkOnlyAndStopSilencesIt) {
    testing::RecordingConsole console;
    LocalMirrorHost host{portaudio_library()};
    MirrorController mirror{host, &console};
    const fs::path folder = fs::path(std::getenv("XDG_RUNTIME_DIR")) / ("bv-pw-test-" + std::to_string(getpid()));
    fs::create_directories(folder);

    // 440 Hz at half scale: an RMS of 0.354 where it arrives, nothing where it does not.
    testing::RigProcess tone({"tone", "--to", "CABLE In 16ch", "--channels", "2", "--freq", "440", "--amp", "0.5",
                              "--name", "bv_pw_tone"});
    ASSERT_TRUE(tone.wait_ready()) << "the tone could not connect to the cable";

    const auto options = mirror.get_output_devices();
    const SourceOption* cable = nullptr;
    std::string labels;
    for (const auto& option : options) {
        labels += option.label + "; ";
        if (option.label == "CABLE In 16ch (2ch)") cable = &option;  // the JACK device pw-loopback makes
    }
    ASSERT_NE(cable, nullptr) << "the cable is not offered; entries: " << labels;

    mirror.select_source(*cable);
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    const std::string started = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(mirror.running()) << started;
    EXPECT_NE(started.find("-> default speaker 'Speaker-B'"), std::string::npos) << started;

    const Levels mirrored = record_sinks(folder / "mirrored.wav");
    EXPECT_NEAR(mirrored.default_sink, 0.354, 0.03) << "the default sink does not carry the tone";
    EXPECT_LT(mirrored.other_sink, 1e-4) << "the other sink carries sound";

    mirror.stopMirroring();
    EXPECT_FALSE(mirror.running());
    const Levels stopped = record_sinks(folder / "stopped.wav");
    EXPECT_LT(stopped.default_sink, 1e-4) << "the default sink still carries sound after Stop";
    EXPECT_LT(stopped.other_sink, 1e-4);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The PipeWire session restarts under a running mirror made the program's way, in the audio
// engine: the loss is reported, and once the session (and with it the cable) is back the mirror
// comes back by itself with no call of ours but poll(), to the default sink and only there.
TEST(PipeWireDesktop, SessionRestartedUnderARunningMirrorComesBackBySelf) {
    testing::RecordingConsole console;
    EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    EngineMirrorHost engine(settings);
    MirrorController mirror{engine, &console};
    const fs::path folder = scratch_folder("bv-pw-restart");
    ASSERT_FALSE(folder.empty());
    auto tone = std::make_unique<testing::RigProcess>(kToneArgs);
    ASSERT_TRUE(tone->wait_ready()) << "the tone could not connect to the cable";

    const std::string label = kCableLabel;
    std::string out = choose_cable(mirror, mirror.get_output_devices());
    ASSERT_TRUE(mirror.running()) << out;
    EXPECT_NEAR(record_sinks(folder / "before.wav").default_sink, 0.354, 0.03);

    // Standard output is not captured from here on: the session's daemons would inherit the
    // descriptor GoogleTest keeps the real one in, and hold CTest's output open.
    tone.reset();
    const fs::path log = folder / "session.log";
    ASSERT_EQ(session_verb("stop", log), 0);
    const auto lost = poll_until(mirror, Clock::now(), [&] { return mirror.awaited().has_value(); });
    ASSERT_TRUE(lost) << "no loss was found";
    ASSERT_EQ(session_verb("start", log), 0) << "the session did not start again; its log: " << log.string();
    const auto session_back = Clock::now();
    tone = std::make_unique<testing::RigProcess>(kToneArgs);
    ASSERT_TRUE(tone->wait_ready()) << "the tone could not connect to the restarted cable";
    const std::string mirroring = "Mirroringing " + label + " to ";
    const auto again = poll_until(mirror, Clock::now(), [&] { return last_is(console, mirroring); });
    ASSERT_TRUE(again) << "the mirror did not come back within 30 s";
    std::printf("[ measured ] loss found %lld ms after the session stopped; mirroring again %lld ms after it was "
                "back\n",
                static_cast<long long>(lost->count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - session_back).count()));
    EXPECT_EQ(console.count("Waiting for " + label + " to come back; the mirror starts again by itself."), 1);
    EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
    const Levels back = record_sinks(folder / "after.wav");
    EXPECT_NEAR(back.default_sink, 0.354, 0.03) << "the default sink does not carry the tone again";
    EXPECT_LT(back.other_sink, 1e-4) << "the other sink carries sound";
    mirror.stopMirroring();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A device of a running mirror goes away while the session runs on, the program's way (the audio
// engine, and no call of ours but poll()). The cable's pw-loopback ends: the stream would go on
// with silence, its ports unlinked, and nothing would link them again once the cable is back,
// so it must be a lost mirror within 2 s naming the recording end, and mirrored again by itself
// within 3 s of the cable's return, heard at the default sink only. The default sink goes: lost
// within 2 s naming it (not a move of the default, though the default moves with it), mirrored
// again by itself to the sink that is the default then, without a word of waiting for the cable
// (which never went), and moved back with the default once the sink is back.
struct DeviceGone {
    const char* name;
    const char* take_away;  // the session script's verb
    const char* reason;     // the console's line
    const char* give_back;  // the verb that brings it back
    bool awaited;           // the mirror waits for it to be back (else it comes back without it)
    const char* heard;      // the sink that carries the mirror in the end, and the one that must not
    const char* silent;
};

void PrintTo(const DeviceGone& c, std::ostream* os) { *os << c.name; }

class PipeWireDeviceGone : public ::testing::TestWithParam<DeviceGone> {};

TEST_P(PipeWireDeviceGone, UnderARunningMirrorIsLostAndMirroredAgainBySelf) {
    const DeviceGone& c = GetParam();
    testing::RecordingConsole console;
    EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    EngineMirrorHost engine(settings);
    MirrorController mirror{engine, &console};
    const fs::path folder = scratch_folder("bv-pw-gone");
    ASSERT_FALSE(folder.empty());
    auto tone = std::make_unique<testing::RigProcess>(kToneArgs);
    ASSERT_TRUE(tone->wait_ready()) << "the tone could not connect to the cable";

    const std::string label = kCableLabel;
    const std::string out = choose_cable(mirror, mirror.get_output_devices());
    ASSERT_TRUE(mirror.running()) << out;
    EXPECT_NE(out.find("-> default speaker 'Speaker-B'"), std::string::npos) << out;
    EXPECT_NEAR(record_sinks(folder / "before.wav").default_sink, 0.354, 0.03) << "the mirror is not heard";

    const fs::path log = folder / "session.log";
    const auto run = [&](const char* verb) { return session_verb(verb, log); };
    // Once it is gone, whatever fails, the next test finds the session as it was.
    Undo give_back;
    const auto bring_back = [&] {
        give_back.undo = nullptr;
        return run(c.give_back);
    };

    // The device is taken away while the controller is polled: the loss is timed from the
    // moment the script begins to take it away (it ends the cable's process, or removes the sink).
    const Clock::time_point taken = Clock::now();
    auto taking = std::async(std::launch::async, [&] { return run(c.take_away); });
    const auto lost = poll_until(mirror, taken, [&] { return mirror.awaited().has_value(); });
    ASSERT_EQ(taking.get(), 0) << c.take_away << " failed; its log: " << log.string();
    give_back.undo = [&] { run(c.give_back); };
    ASSERT_TRUE(lost) << "no loss was found within 30 s";
    std::printf("[ measured ] %s: lost %lld ms after it began to go\n", c.name, static_cast<long long>(lost->count()));
    EXPECT_LT(*lost, std::chrono::milliseconds(2000));
    EXPECT_EQ(console.count(c.reason), 1) << "the loss is not reported as \"" << c.reason << "\"";
    EXPECT_EQ(console.statuses().back(), MirrorStatus::error);

    // The cable back under the same names, and a tone into it again (its links went with it).
    Clock::time_point back = Clock::now();
    if (c.awaited) {
        ASSERT_EQ(bring_back(), 0) << c.give_back << " failed";
        back = Clock::now();
        tone.reset();  // its client's name is taken until it has ended
        tone = std::make_unique<testing::RigProcess>(kToneArgs);
        ASSERT_TRUE(tone->wait_ready()) << "the tone could not connect to the cable";
    }
    const auto again = poll_until(mirror, back, [&] { return last_is(console, "Mirroringing " + label + " to "); });
    ASSERT_TRUE(again) << "the mirror did not come back within 30 s";
    std::printf("[ measured ] %s: mirroring again %lld ms after %s\n", c.name, static_cast<long long>(again->count()),
                c.awaited ? "it was back" : "the loss");
    EXPECT_LT(*again, std::chrono::milliseconds(3000));
    // Only the cable is awaited: a speaker that went leaves the cable there, and the first try plays
    // it to the new default at once, with nothing said of a wait.
    EXPECT_EQ(console.count("Waiting for " + label + " to come back; the mirror starts again by itself."),
              c.awaited ? 1 : 0);
    EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);

    if (!c.awaited) {
        // Back, it is the default again: the running mirror follows it there within 2 s.
        ASSERT_EQ(bring_back(), 0) << c.give_back << " failed";
        const std::string moved = "Default speaker changed: now mirroring " + label + " to " + c.heard;
        const auto followed = poll_until(mirror, Clock::now(), [&] { return last_is(console, moved); });
        ASSERT_TRUE(followed) << "the mirror did not follow " << c.heard << ", the default again, within 30 s";
        std::printf("[ measured ] %s: following %s %lld ms after it was back\n", c.name, c.heard,
                    static_cast<long long>(followed->count()));
        EXPECT_LT(*followed, std::chrono::milliseconds(2000));
        EXPECT_EQ(console.count(moved), 1);
        EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
    }
    const Levels heard = record_sinks(folder / "after.wav", c.heard, c.silent);
    EXPECT_NEAR(heard.default_sink, 0.354, 0.03) << c.heard << " does not carry the tone again";
    EXPECT_NEAR(heard.frequency, 440, 2) << c.heard << " does not carry the tone again";
    EXPECT_LT(heard.other_sink, 1e-4) << c.silent << " carries sound";
    mirror.stopMirroring();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The sink goes while it is the default: the fresh engine's default is Speaker A, and once Speaker
// B is back, the default again, the running mirror follows it there.
INSTANTIATE_TEST_SUITE_P(
    PipeWireDesktop, PipeWireDeviceGone,
    ::testing::Values(DeviceGone{"cable", "cable-stop", "Mirror lost: 'CABLE Out 16ch' went away", "cable-start", true,
                                 "Speaker-B", "Speaker-A"},
                      DeviceGone{"speaker", "speaker-stop", "Mirror lost: 'Speaker-B' went away", "speaker-start",
                                 false, "Speaker-B", "Speaker-A"}),
    [](const ::testing::TestParamInfo<DeviceGone>& info) { return std::string(info.param.name); });

// The desktop's default sink changes while the program runs, the program's way (the audio
// engine, and MirrorController as the window drives it). A mirror of the cable plays to the
// default, Speaker B; Stop; Speaker A becomes the default (tests/support/pipewire_session.sh
// default-other); a ⟳ and a choice of the cable must play to Speaker A and not to Speaker B,
// whether the ⟳ came after the change or before it (the choice has an engine of its own, which
// has seen the change). Then Speaker B becomes the default again under that running mirror: the
// mirror follows it within 2 s, through a fresh engine, with one console line saying so, and is
// heard on Speaker B only.
struct DefaultChange {
    const char* name;
    bool refresh_before_change;  // the ⟳ before the default changes (else after it)
};

void PrintTo(const DefaultChange& c, std::ostream* os) { *os << c.name; }

class PipeWireDefaultChange : public ::testing::TestWithParam<DefaultChange> {};

TEST_P(PipeWireDefaultChange, ChoiceAfterItPlaysToTheNewDefaultARunningMirrorFollows) {
    const DefaultChange& c = GetParam();
    testing::RecordingConsole console;
    EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    EngineMirrorHost engine(settings);
    MirrorController mirror{engine, &console};
    const fs::path folder = scratch_folder("bv-pw-default");
    ASSERT_FALSE(folder.empty());
    testing::RigProcess tone(kToneArgs);
    ASSERT_TRUE(tone.wait_ready()) << "the tone could not connect to the cable";

    const std::string label = kCableLabel;
    const std::string first = choose_cable(mirror, mirror.get_output_devices());
    ASSERT_TRUE(mirror.running()) << first;
    EXPECT_NE(first.find("-> default speaker 'Speaker-B'"), std::string::npos) << first;
    const Levels before = record_sinks(folder / "before.wav");
    EXPECT_NEAR(before.default_sink, 0.354, 0.03) << "Speaker-B, the default, does not carry the tone";
    EXPECT_LT(before.other_sink, 1e-4) << "Speaker-A carries sound";
    mirror.stopMirroring();
    ASSERT_FALSE(mirror.running());

    const fs::path log = folder / "session.log";
    const auto run = [&](const char* verb) { return session_verb(verb, log); };
    // Whatever fails from here on, the next test finds Speaker B the default.
    Undo put_back{[&] { run("default-back"); }};

    std::vector<SourceOption> options;
    if (c.refresh_before_change) options = mirror.get_output_devices();
    ASSERT_EQ(run("default-other"), 0) << "Speaker-A did not become the default; log: " << log;
    if (!c.refresh_before_change) options = mirror.get_output_devices();
    console.clear();
    const std::string second = choose_cable(mirror, options);
    ASSERT_TRUE(mirror.running()) << second;
    EXPECT_NE(second.find("-> default speaker 'Speaker-A'"), std::string::npos) << second;
    EXPECT_EQ(console.count("Mirroringing " + label + " to Speaker-A"), 1) << "the choice does not say Speaker-A";
    const Levels chosen = record_sinks(folder / "chosen.wav", "Speaker-A", "Speaker-B");
    EXPECT_NEAR(chosen.default_sink, 0.354, 0.03) << "Speaker-A, the new default, does not carry the tone";
    EXPECT_NEAR(chosen.frequency, 440, 2) << "Speaker-A does not carry the tone";
    EXPECT_LT(chosen.other_sink, 1e-4) << "Speaker-B, the former default, carries sound";

    // The default changes back under the running mirror, the controller polled all the while as
    // the window polls it: timed from the moment PipeWire names Speaker B the default.
    const long mirror_engine = engine.engine_pid();
    const std::string moved = "Default speaker changed: now mirroring " + label + " to Speaker-B";
    put_back.undo = nullptr;
    ASSERT_EQ(run("default-back"), 0) << "Speaker-B did not become the default again; log: " << log;
    const auto followed = poll_until(mirror, Clock::now(), [&] { return console.count(moved) > 0; });
    ASSERT_TRUE(followed) << "the running mirror did not follow the default within 30 s";
    ASSERT_EQ(console.count(moved), 1);
    EXPECT_LT(*followed, std::chrono::milliseconds(2000));
    EXPECT_TRUE(mirror.running());
    EXPECT_NE(engine.engine_pid(), mirror_engine) << "the mirror did not move to a fresh engine";
    EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
    for (const auto& line : console.lines()) {
        EXPECT_NE(line.message.rfind("Mirror lost: ", 0), 0u) << "a move is not a loss";
    }
    const Levels followed_to = record_sinks(folder / "followed.wav", "Speaker-B", "Speaker-A", [&] { mirror.poll(); });
    EXPECT_NEAR(followed_to.default_sink, 0.354, 0.03) << "Speaker-B, the default again, does not carry the mirror";
    EXPECT_NEAR(followed_to.frequency, 440, 2) << "Speaker-B does not carry the tone";
    EXPECT_LT(followed_to.other_sink, 1e-4) << "Speaker-A, the former default, still carries sound";
    std::printf("[ measured ] followed the default %lld ms after PipeWire named it; rms at the default and the other "
                "sink: Speaker-B %.3f / %.5f before; Speaker-A %.3f / %.5f chosen after the change; Speaker-B %.3f / "
                "%.5f once it was the default again\n",
                static_cast<long long>(followed->count()), before.default_sink, before.other_sink, chosen.default_sink,
                chosen.other_sink, followed_to.default_sink, followed_to.other_sink);
    mirror.stopMirroring();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

INSTANTIATE_TEST_SUITE_P(PipeWireDesktop, PipeWireDefaultChange,
                         ::testing::Values(DefaultChange{"refresh_after_the_change", false},
                                           DefaultChange{"refresh_before_the_change", true}),
                         [](const ::testing::TestParamInfo<DefaultChange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevanta
