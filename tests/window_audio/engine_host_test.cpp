// The window's side of the audio engine, against engines that misbehave
// (tests/window_audio/fake_engine.cpp) and one that is missing: each ends in a clear console line
// and an empty list within its deadline, the engine process is gone, and the mirror's owner goes on working.
#include "window_audio/mirror_controller.h"
#include "window_audio/engine_mirror_host.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Kills the engine (a child of this process) and returns once every thread of it has ended, its
// channel closed; the host still reaps it. With no engine (0: an idle host keeps none) there is
// nothing to kill: the next engine is a fresh one in any case. (kill(0, …) would signal the whole
// process group.)
void kill_engine(long pid) {
    if (pid <= 0) return;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

// Whether the engine (a child of this process) has ended within `timeout`: exited, whether reaped
// yet or not (the host reaps its engines without waiting, so a killed one may still be a zombie,
// which kill(pid, 0) still finds).
bool ended_within(long pid, std::chrono::milliseconds timeout) {
    for (const auto end = Clock::now() + timeout;; std::this_thread::yield()) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
        if ((r == 0 && info.si_pid != 0) || (r < 0 && errno == ECHILD)) return true;
        if (Clock::now() > end) return false;
    }
}

// What the fake engine's "old-protocol" greeting is refused with.
const std::string kOtherProtocol =
    "the audio engine speaks another protocol (" + std::to_string(wire::kProtocol + 1) + ")";

// How often `text` occurs in `out`.
size_t occurrences(const std::string& out, const std::string& text) {
    size_t n = 0;
    for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
}

EngineMirrorHost::Settings fake_settings() {
    EngineMirrorHost::Settings s;
    s.path = BV_FAKE_ENGINE;
    s.limits.first_word = 400ms;
    s.list_timeout = 500ms;
    return s;
}

TEST(EngineHost, MisbehavingOrMissingEngineGivesAClearLineAndAnEmptyList) {
    const struct {
        const char* mode;
        const char* path;  // nullptr: the fake engine
        const char* says;  // what the console's error line holds
    } cases[] = {
        {"garbage", nullptr, "the audio engine sent a message that is not the protocol"},
        {"huge-frame", nullptr, "the audio engine sent a message that is not the protocol"},
        {"silent", nullptr, "the audio engine did not start answering"},
        {"mute", nullptr, "the audio engine did not answer within 500 ms"},
        {"truncated", nullptr, "the audio engine did not answer within 500 ms"},
        {"exit", nullptr, "the audio engine ended"},
        {"wrong-answer", nullptr, "the audio engine gave an answer of the wrong kind"},
        {"old-protocol", nullptr, kOtherProtocol.c_str()},
        {"", "/nonexistent/bv-engine", "cannot start the audio engine /nonexistent/bv-engine: No such file or directory"},
        {"", "relative/bv-engine", "the audio engine's path is not absolute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode[0] ? c.mode : c.path);
        setenv("BV_FAKE_ENGINE", c.mode, 1);
        EngineMirrorHost::Settings settings = fake_settings();
        if (c.path) settings.path = c.path;
        EngineMirrorHost host(settings);
        brevanta::testing::RecordingConsole console;
        MirrorController mirror(host, &console);
        const auto started = Clock::now();
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(mirror.get_output_devices().empty());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_LT(Clock::now() - started, 2s);
        ASSERT_EQ(console.lines().size(), 1u) << out;
        EXPECT_EQ(console.lines()[0].message, std::string("Error listing audio output devices: ") + c.says) << out;
        EXPECT_EQ(console.lines()[0].tag, "error");
        // The failed engine is gone; nothing runs and a Stop finds nothing.
        EXPECT_EQ(host.engine_pid(), 0);
        EXPECT_FALSE(mirror.running());
        mirror.stopMirroring();
        EXPECT_FALSE(mirror.awaited());
    }
}

// Nothing is kept while nothing is mirrored: the engine that listed ends once its list is taken,
// after the start-up listing, a ⟳ and a choice that did not start alike, so nothing of the
// program's wakes (no descriptor to watch, nothing due); the next choice has an engine of its own.
// A mirror's engine ends with its stop.
TEST(EngineHost, IdleWindowKeepsNoEngineAndNothingIsDue) {
    setenv("BV_FAKE_ENGINE", "catalogue", 1);
    setenv("BV_FAKE_FILLERS", "0", 1);
    unsetenv("BV_FAKE_SPEAKER");
    EngineMirrorHost host(fake_settings());
    brevanta::testing::RecordingConsole console;
    MirrorController mirror(host, &console);
    mirror.set_watch_settings({250ms, 60s, 60s});
    const auto idle = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(host.engine_pid(), 0);
        EXPECT_EQ(mirror.wake_fd(), -1);
        EXPECT_FALSE(mirror.next_due().has_value());
    };
    const auto options = mirror.get_output_devices();
    ASSERT_EQ(options.size(), 1u);
    idle("the start-up listing");
    mirror.get_output_devices();
    idle("a refresh");
    mirror.select_source({"Nothing of that name (2ch)", 0});
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    EXPECT_FALSE(mirror.running());
    idle("a choice that did not start");
    mirror.select_source(options[0]);
    mirror.startMirroring();
    ASSERT_TRUE(mirror.running());
    const long engine = host.engine_pid();
    EXPECT_GT(engine, 0);
    EXPECT_GE(mirror.wake_fd(), 0);
    mirror.stopMirroring();
    ::testing::internal::GetCapturedStdout();
    idle("a stop");
    EXPECT_TRUE(ended_within(engine, 2s));
}

// An engine that greets with another protocol (the executable was replaced by an update while the
// window ran) is refused, and the console says once what to do about it, however often a fresh one
// is refused in the same way.
TEST(EngineHost, EngineOfAnotherVersionIsSaidOnce) {
    setenv("BV_FAKE_ENGINE", "old-protocol", 1);
    EngineMirrorHost host(fake_settings());
    brevanta::testing::RecordingConsole console;
    MirrorController mirror(host, &console);
    ::testing::internal::CaptureStdout();
    for (int refresh = 0; refresh < 3; ++refresh) {
        EXPECT_TRUE(mirror.get_output_devices().empty());
        mirror.poll();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string refused = "Error listing audio output devices: " + kOtherProtocol;
    // The line names both protocols: the engine's (the greeting's) and the window's.
    const std::string update =
        "The audio engine beside Brevanta is of another version than the window: restart Brevanta after an update."
        " (the engine speaks protocol " + std::to_string(wire::kProtocol + 1) + ", the window " +
        std::to_string(wire::kProtocol) + ")";
    using Line = brevanta::testing::RecordingConsole::Line;
    EXPECT_EQ(console.lines(), (std::vector<Line>{{refused, "error"},
                                                  {update, "error"},
                                                  {refused, "error"},
                                                  {refused, "error"}}))
        << out;
    EXPECT_NE(out.find(update), std::string::npos) << out;
}

// Device records no stream can be opened with (a recording end whose rate is -1, a default speaker
// without output channels) are not working sources, and choosing them never ends the engine: it
// refuses to open them and says why. (Each choice has an engine of its own, started for it.)
TEST(EngineHost, DevicesNoStreamCanHaveAreRefusedWithoutEndingTheEngine) {
    setenv("BV_FAKE_ENGINE", "catalogue", 1);
    setenv("BV_FAKE_FILLERS", "0", 1);
    setenv("BV_FAKE_ODD", "1", 1);
    EngineMirrorHost host(fake_settings());
    brevanta::testing::RecordingConsole console;
    MirrorController mirror(host, &console);
    const long engine = host.engine_pid();  // the start-up listing's
    ::testing::internal::CaptureStdout();
    const auto options = mirror.get_output_devices();
    const struct {
        SourceOption odd;
        const char* refusal;
    } cases[] = {
        {{"ODD In (2ch)", 3}, "Could not start mirror: no stream can have these settings (2 -> 2 channels at -1 Hz)"},
        {{"MUTE In (2ch)", 6}, "Could not start mirror: no stream can have these settings (2 -> 0 channels at 48000 Hz)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.odd.label);
        mirror.select_source(c.odd);
        mirror.startMirroring();
        EXPECT_FALSE(mirror.running());
        EXPECT_EQ(console.count(c.refusal), 1);
        // The choice's engine refused what no stream can have: it went with the choice, quietly,
        // as an idle engine does (no "ended" line below).
        EXPECT_EQ(host.engine_pid(), 0);
    }
    unsetenv("BV_FAKE_ODD");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(options, (std::vector<SourceOption>{{"CABLE In 16ch (16ch)", 1}})) << out;
    EXPECT_GT(engine, 0);
    EXPECT_EQ(out.find("ended"), std::string::npos) << out;
}

// A controller over a real engine loop that serves a library in memory (the fake engine's
// "catalogue"): BV_FAKE_FILLERS devices ahead of the cable move its index from one engine to the
// next, as a restarted audio server may.
class EngineRecovery : public ::testing::Test {
protected:
    // The engine starts with the host: its surroundings are set first.
    static EngineMirrorHost::Settings catalogue() {
        setenv("BV_FAKE_ENGINE", "catalogue", 1);
        setenv("BV_FAKE_FILLERS", "0", 1);
        unsetenv("BV_FAKE_SPEAKER");
        return fake_settings();
    }
    void SetUp() override {
        // Streams in memory deliver no blocks: no loss from a stall here.
        mirror.set_watch_settings({250ms, 60s, 60s});
        mirror.set_sources_listener([this](const std::vector<SourceOption>& o) { shown = o; });
    }
    // Polls, as the window's timer does, until `done` or 10 s.
    template <typename Done>
    bool poll_until(Done done) {
        for (const auto end = Clock::now() + 10s; !done(); mirror.poll()) {
            if (Clock::now() > end) return false;
        }
        return true;
    }
    // Chooses the first entry and mirrors it; standard output is captured from there on.
    void mirror_first_entry() {
        mirror.select_source(mirror.get_output_devices().at(0));
        ::testing::internal::CaptureStdout();
        mirror.startMirroring();
    }

    // Lists the one entry there is, the cable at index 1, and mirrors it, capturing standard
    // output from the choice on.
    void mirror_the_listed_cable() {
        const auto options = mirror.get_output_devices();
        ASSERT_EQ(options, (std::vector<SourceOption>{{cable, 1}}));
        mirror.select_source(options[0]);
        ::testing::internal::CaptureStdout();
        mirror.startMirroring();
        ASSERT_TRUE(mirror.running());
    }

    EngineMirrorHost host{catalogue()};
    brevanta::testing::RecordingConsole console;
    MirrorController mirror{host, &console};
    std::vector<SourceOption> shown;
    const std::string cable = "CABLE In 16ch (16ch)";
};

TEST_F(EngineRecovery, KilledEngineIsReplacedAndTheMirrorComesBackBySelf) {
    ASSERT_NO_FATAL_FAILURE(mirror_the_listed_cable());

    setenv("BV_FAKE_FILLERS", "3", 1);  // the fresh engine lists the cable at index 4
    const long first = host.engine_pid();
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    EXPECT_TRUE(poll_until([&] { return console.count("Mirroringing " + cable + " to system") == 2; }));
    const std::string out = ::testing::internal::GetCapturedStdout();
    using Line = brevanta::testing::RecordingConsole::Line;
    EXPECT_EQ(console.lines(), (std::vector<Line>{
                                   {"Mirroringing " + cable + " to system", "success"},
                                   {"Mirror lost: the audio engine ended", "error"},
                                   {"Waiting for " + cable + " to come back; the mirror starts again by itself.",
                                    "warning"},
                                   {"Mirroringing " + cable + " to system", "success"},
                               }))
        << out;
    EXPECT_EQ(console.statuses(),
              (std::vector<MirrorStatus>{MirrorStatus::mirroring, MirrorStatus::error, MirrorStatus::mirroring}));
    EXPECT_TRUE(mirror.running());
    EXPECT_FALSE(mirror.awaited());
    EXPECT_EQ(mirror.source_selected_index(), 4);
    EXPECT_EQ(shown, (std::vector<SourceOption>{{cable, 4}}));
    EXPECT_NE(host.engine_pid(), first);
    EXPECT_NE(out.find("Capturing 'CABLE Out 16ch' (index 5) -> default speaker 'system' (index 3)"),
              std::string::npos)
        << out;
    mirror.stopMirroring();
    EXPECT_FALSE(mirror.running());
}

// An engine that stops answering while its mirror runs (it hangs) is told within 2 s: it no
// longer pushes its deadline, which it does on every tick of the mirror's watch, and only then.
TEST_F(EngineRecovery, MirroringEngineThatStopsAnsweringIsLostWithin2s) {
    mirror_first_entry();
    ASSERT_TRUE(mirror.running());
    const long hung = host.engine_pid();
    const auto stopped = Clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(hung), SIGSTOP), 0);
    const std::string lost = "Mirror lost: the audio engine stopped answering";
    const bool found = poll_until([&] { return console.count(lost) == 1; });
    const auto took = Clock::now() - stopped;
    ::kill(static_cast<pid_t>(hung), SIGCONT);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(found) << out;
    EXPECT_LT(took, 2s) << out;
    EXPECT_TRUE(ended_within(hung, 2s)) << "the hung engine was not ended";
    mirror.stopMirroring();
}

// A renewed host answers from its fresh engine, not from the list of the one before (here one that
// ended quietly with its mirror's stop): two more devices ahead of the cable, as a restarted
// server may list them.
TEST_F(EngineRecovery, RenewedHostAnswersFromItsFreshEngine) {
    mirror_first_entry();
    ASSERT_TRUE(mirror.running());
    mirror.stopMirroring();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.list_sources().options, (std::vector<SourceOption>{{cable, 1}}));
    setenv("BV_FAKE_FILLERS", "2", 1);
    ASSERT_TRUE(host.renew());
    std::optional<SourceListing> fresh;
    ASSERT_TRUE(poll_until([&] { return (fresh = host.listing_done()).has_value(); }));
    EXPECT_EQ(fresh->options, (std::vector<SourceOption>{{cable, 3}}));
    host.end_listing();
}

// Stop while the lost source is awaited ends the wait: no try is made afterwards.
TEST_F(EngineRecovery, StopEndsTheWait) {
    const auto options = mirror.get_output_devices();
    mirror.select_source(options.at(0));
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    setenv("BV_FAKE_ENGINE", "exit", 1);  // every fresh engine ends at once: the source stays away
    ::kill(static_cast<pid_t>(host.engine_pid()), SIGKILL);
    EXPECT_TRUE(poll_until([&] { return mirror.awaited().has_value(); }));
    mirror.stopMirroring();
    EXPECT_FALSE(mirror.awaited());
    // The source is back; the idle engine that ended is replaced, but nothing is started.
    setenv("BV_FAKE_ENGINE", "catalogue", 1);
    for (const auto end = Clock::now() + 2500ms; Clock::now() < end;) mirror.poll();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(mirror.running()) << out;
    EXPECT_EQ(console.count("Mirroringing " + cable + " to system"), 1) << out;
}

// A stop the library fails leaves its stream unclosed, which the library may still call into: the
// engine goes with it, and the next choice has a fresh one.
TEST_F(EngineRecovery, FailedStopTakesTheEngineAlong) {
    const auto options = mirror.get_output_devices();
    mirror.select_source(options.at(0));
    setenv("BV_FAKE_FAIL_STOP", "1", 1);
    kill_engine(host.engine_pid());  // the next engine's stops fail
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    ASSERT_TRUE(mirror.running());
    const long failing = host.engine_pid();
    mirror.stopMirroring();
    unsetenv("BV_FAKE_FAIL_STOP");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(mirror.running());
    EXPECT_EQ(host.engine_pid(), 0) << out;
    EXPECT_NE(out.find("Error stopping mirror: "), std::string::npos) << out;
    EXPECT_NE(out.find("Audio engine " + std::to_string(failing) + " ended: its stream did not stop: "),
              std::string::npos)
        << out;
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mirror.running());
    EXPECT_NE(host.engine_pid(), failing);
    mirror.stopMirroring();
}

// The engine's executable taken away under a lost mirror (an uninstall, a quarantine): every try to
// bring the mirror back fails to start an engine, which the console says once, and the wait goes
// on; as soon as the executable is back, the mirror comes back by itself.
TEST(EngineHostStaged, EngineThatCannotStartIsSaidOnceAndTheMirrorComesBackOnceItCan) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("bv-engine-host-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path engine = folder / "bv-engine";
    const fs::path away = folder / "bv-engine.away";
    fs::copy_file(BV_FAKE_ENGINE, engine);
    setenv("BV_FAKE_ENGINE", "catalogue", 1);
    setenv("BV_FAKE_FILLERS", "0", 1);
    EngineMirrorHost::Settings settings = fake_settings();
    settings.path = engine.string();
    EngineMirrorHost host(settings);
    brevanta::testing::RecordingConsole console;
    MirrorController mirror(host, &console);
    mirror.set_watch_settings({250ms, 60s, 60s});
    const std::string cable = "CABLE In 16ch (16ch)";
    mirror.select_source(mirror.get_output_devices().at(0));
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    ASSERT_TRUE(mirror.running());

    fs::rename(engine, away);
    kill_engine(host.engine_pid());
    // The tries of the first seconds (one at once, then one a second) all fail.
    for (const auto end = Clock::now() + 2500ms; Clock::now() < end;) mirror.poll();
    EXPECT_TRUE(mirror.awaited().has_value());
    EXPECT_FALSE(mirror.running());
    fs::rename(away, engine);
    for (const auto end = Clock::now() + 10s; !mirror.running() && Clock::now() < end;) mirror.poll();
    const std::string out = ::testing::internal::GetCapturedStdout();
    fs::remove_all(folder);

    using Line = brevanta::testing::RecordingConsole::Line;
    EXPECT_EQ(console.lines(),
              (std::vector<Line>{
                  {"Mirroringing " + cable + " to system", "success"},
                  {"Mirror lost: the audio engine ended", "error"},
                  {"Waiting for " + cable + " to come back; the mirror starts again by itself.", "warning"},
                  {"Cannot start the audio engine " + engine.string() + ": No such file or directory", "error"},
                  {"Mirroringing " + cable + " to system", "success"},
              }))
        << out;
    EXPECT_TRUE(mirror.running()) << out;
    // Standard output says the failure once, and as the wait ends how many tries it took: the
    // tries that met the same failure said nothing new.
    EXPECT_EQ(occurrences(out, "Could not list the devices afresh: "), 1u) << out;
    const size_t ended = out.find("The wait for " + cable + " ended after ");
    ASSERT_NE(ended, std::string::npos) << out;
    EXPECT_GE(std::atoi(out.c_str() + ended + ("The wait for " + cable + " ended after ").size()), 3) << out;
    mirror.stopMirroring();
}

// The engine says the default speaker changed under a running mirror (on Windows the system tells
// it; here SIGUSR1 makes the fake engine say it): within 2 s the mirror plays to the new default
// through a fresh engine, which lists the cable at another index, the console says where it plays
// now in one line, and the status stays MIRRORING.
TEST_F(EngineRecovery, RunningMirrorFollowsTheDefaultSpeakerThroughAFreshEngine) {
    mirror_first_entry();
    ASSERT_TRUE(mirror.running());
    setenv("BV_FAKE_SPEAKER", "Headset", 1);  // the default a fresh engine's library sees
    setenv("BV_FAKE_FILLERS", "2", 1);        // and the cable at index 3
    const long first = host.engine_pid();
    const unsigned engines = host.generation();
    const auto changed = Clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGUSR1), 0);
    const std::string moved = "Default speaker changed: now mirroring " + cable + " to Headset";
    const bool done = poll_until([&] { return console.count(moved) == 1; });
    const auto took = Clock::now() - changed;
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << out;
    EXPECT_LT(took, 2s) << out;
    using Line = brevanta::testing::RecordingConsole::Line;
    EXPECT_EQ(console.lines(), (std::vector<Line>{{"Mirroringing " + cable + " to system", "success"}, {moved, "success"}}))
        << out;
    EXPECT_EQ(console.statuses(), (std::vector<MirrorStatus>{MirrorStatus::mirroring, MirrorStatus::mirroring}));
    EXPECT_TRUE(mirror.running());
    EXPECT_FALSE(mirror.awaited());
    EXPECT_NE(host.engine_pid(), first);
    EXPECT_EQ(host.generation(), engines + 1) << "the move started more than one engine";
    EXPECT_EQ(mirror.source_selected_index(), 3);
    EXPECT_EQ(shown, (std::vector<SourceOption>{{cable, 3}}));
    EXPECT_NE(out.find("Capturing 'CABLE Out 16ch' (index 4) -> default speaker 'Headset' (index 2)"),
              std::string::npos)
        << out;
    mirror.stopMirroring();
}

// A move to the new default speaker that a fresh engine cannot make: the console says so once, with
// the reason, the status turns ERROR, and the console says what is awaited, as after a loss; once
// the fresh engines can make it, the mirror is back by itself, to the default of that moment.
TEST_F(EngineRecovery, MoveToTheNewDefaultSpeakerThatFailsIsSaidWithWhyAndTheSourceAwaited) {
    struct Case {
        const char* what;
        const char* env;    // set for the fresh engines while the move cannot be made
        const char* value;
        std::string why;    // after "to the new default speaker: "
        std::string awaited;
    };
    const Case cases[] = {
        {"every fresh engine ends at once", "BV_FAKE_ENGINE", "exit", "the audio engine ended",
         "Waiting for " + cable + " to come back; the mirror starts again by itself."},
        {"the new default is the cable itself", "BV_FAKE_DEFAULT_IS_CABLE", "1",
         "the new default speaker is " + cable + " itself",
         "Waiting for a default speaker other than " + cable + "; the mirror starts again by itself."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.clear();
        unsetenv("BV_FAKE_SPEAKER");
        mirror_first_entry();
        ASSERT_TRUE(mirror.running());
        setenv(c.env, c.value, 1);
        ASSERT_EQ(::kill(static_cast<pid_t>(host.engine_pid()), SIGUSR1), 0);
        const std::string failed = "Could not mirror " + cable + " to the new default speaker: " + c.why;
        EXPECT_TRUE(poll_until([&] { return console.count(failed) == 1; }));
        EXPECT_FALSE(mirror.running());
        EXPECT_EQ(mirror.awaited(), cable);
        setenv("BV_FAKE_ENGINE", "catalogue", 1);
        unsetenv("BV_FAKE_DEFAULT_IS_CABLE");
        setenv("BV_FAKE_SPEAKER", "Headset", 1);
        EXPECT_TRUE(poll_until([&] { return mirror.running(); }));
        const std::string out = ::testing::internal::GetCapturedStdout();
        using Line = brevanta::testing::RecordingConsole::Line;
        EXPECT_EQ(console.lines(), (std::vector<Line>{
                                       {"Mirroringing " + cable + " to system", "success"},
                                       {failed, "error"},
                                       {c.awaited, "warning"},
                                       {"Mirroringing " + cable + " to Headset", "success"},
                                   }))
            << out;
        EXPECT_EQ(console.statuses(),
                  (std::vector<MirrorStatus>{MirrorStatus::mirroring, MirrorStatus::error, MirrorStatus::mirroring}));
        EXPECT_FALSE(mirror.awaited());
        // Standard output: one line as the wait began, one as it ended, nothing for the tries between.
        EXPECT_EQ(occurrences(out, c.awaited), 1u) << out;
        EXPECT_NE(out.find("The wait for " + cable + " ended after "), std::string::npos) << out;
        mirror.stopMirroring();
    }
}

// The engine finds the mirror lost before it answers the open (its watch starts first): the
// window says so as soon as the answer is taken, and does not go on saying MIRRORING over a dead
// stream. The loss is the speaker's, so the cable is not said to be awaited: the first try plays it
// to the default at once, or says what it waits for when the new default is the cable itself.
TEST_F(EngineRecovery, LossThatComesBeforeTheOpensAnswerIsSaidAndTheMirrorComesBack) {
    using Line = brevanta::testing::RecordingConsole::Line;
    const Line started{"Mirroringing " + cable + " to system", "success"};
    const Line lost{"Mirror lost: 'system' went away", "error"};
    const Line other{"Waiting for a default speaker other than " + cable + "; the mirror starts again by itself.",
                     "warning"};
    struct Case {
        const char* what;
        bool default_is_cable;  // for the fresh engines after the loss, until the wait has said so
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"the first try plays to the default", false, {started, lost, started}},
        {"the new default is the cable itself", true, {started, lost, other, started}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.clear();
        const auto options = mirror.get_output_devices();
        ASSERT_FALSE(options.empty());
        mirror.select_source(options[0]);
        setenv("BV_FAKE_ENGINE", "lost-on-open", 1);  // the choice's own engine
        ::testing::internal::CaptureStdout();
        mirror.startMirroring();
        // The loss came with the answer: nothing more may come to read, so it is due at once.
        const std::optional<Clock::time_point> due = mirror.next_due();
        EXPECT_TRUE(due && *due <= Clock::now());
        setenv("BV_FAKE_ENGINE", "catalogue", 1);
        if (c.default_is_cable) setenv("BV_FAKE_DEFAULT_IS_CABLE", "1", 1);
        const auto chosen = Clock::now();
        const bool said = poll_until([&] { return console.count(lost.message) == 1; });
        const auto took = Clock::now() - chosen;
        if (c.default_is_cable) {
            EXPECT_TRUE(poll_until([&] { return console.count(other.message) == 1; }));
            unsetenv("BV_FAKE_DEFAULT_IS_CABLE");
        }
        EXPECT_TRUE(poll_until([&] { return console.count(started.message) == 2; }));
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(said) << out;
        EXPECT_LT(took, 100ms) << out;
        EXPECT_EQ(console.lines(), c.lines) << out;
        EXPECT_EQ(console.statuses().back(), MirrorStatus::mirroring);
        EXPECT_TRUE(mirror.running());
        EXPECT_EQ(occurrences(out, "to come back"), 0u) << out;
        mirror.stopMirroring();
    }
}

// A try to bring a lost mirror back whose fresh engine never lists (its library hangs as it
// starts) is given up after 2 s for the next try's engine, well before the list's own deadline:
// the mirror is back within 3 s of the loss.
TEST_F(EngineRecovery, TryWhoseEngineNeverListsIsGivenUpForTheNext) {
    EngineMirrorHost::Settings settings = catalogue();
    settings.list_timeout = 5000ms;
    EngineMirrorHost slow_host(settings);
    MirrorController controller(slow_host, &console);
    controller.set_watch_settings({250ms, 60s, 60s});
    controller.select_source(controller.get_output_devices().at(0));
    ::testing::internal::CaptureStdout();
    controller.startMirroring();
    ASSERT_TRUE(controller.running());
    setenv("BV_FAKE_HANG_LIST", "1", 1);  // the next engine's list never comes
    const auto lost = Clock::now();
    kill_engine(slow_host.engine_pid());
    for (const auto end = Clock::now() + 2s; !controller.awaited() && Clock::now() < end;) controller.poll();
    const bool awaited = controller.awaited().has_value();
    // The first try's engine has started (and hangs); the ones after it list.
    for (const auto end = Clock::now() + 300ms; Clock::now() < end;) controller.poll();
    unsetenv("BV_FAKE_HANG_LIST");
    for (const auto end = Clock::now() + 10s; !controller.running() && Clock::now() < end;) controller.poll();
    const auto took = Clock::now() - lost;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(awaited) << out;
    ASSERT_TRUE(controller.running()) << out;
    EXPECT_LT(took, 3s) << out;
    EXPECT_NE(out.find("The audio engine did not list within 2000 ms; trying a fresh one"), std::string::npos) << out;
    controller.stopMirroring();
}

// An entry chosen from a former engine's list is found by its label in the present engine's, and
// goes forward from there: the choice asks its fresh engine for the open of that label alone
// (resolved in the engine), no list and no format check of every entry, and does not refill the
// drop-down (a ⟳ does that).
TEST_F(EngineRecovery, ChoiceFromAFormerEnginesListIsLookedUpByLabel) {
    const auto options = mirror.get_output_devices();
    ASSERT_EQ(options.at(0).index, 1);
    setenv("BV_FAKE_FILLERS", "2", 1);
    kill_engine(host.engine_pid());
    mirror.select_source(options[0]);  // as the drop-down still shows it
    ::testing::internal::CaptureStdout();
    const unsigned long asked = host.requests_sent();
    mirror.startMirroring();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mirror.running()) << out;
    EXPECT_EQ(mirror.source_selected_index(), 3);
    EXPECT_EQ(host.requests_sent() - asked, 1u) << "a choice is its open";
    EXPECT_TRUE(shown.empty()) << "the choice refilled the drop-down";
    EXPECT_EQ(console.count("Mirroringing " + cable + " to system"), 1) << out;
    mirror.stopMirroring();
}

// A ⟳ while a mirror runs lists from a fresh engine beside the mirror's, which it leaves as it
// is: the fresh list sees a change made after the mirror's engine started (fillers ahead of the
// cable move its index), the mirror runs on in the same engine with nothing said. A choice then
// opens its mirror in a fresh engine, at the index that engine lists.
TEST_F(EngineRecovery, RefreshBesideARunningMirrorSeesTheChangeAndLeavesTheMirror) {
    ASSERT_NO_FATAL_FAILURE(mirror_the_listed_cable());
    const long mirroring = host.engine_pid();

    setenv("BV_FAKE_FILLERS", "2", 1);
    const auto refreshed = mirror.get_output_devices();
    for (const auto end = Clock::now() + 1s; Clock::now() < end;) mirror.poll();  // the mirror runs on
    const std::string during = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(refreshed, (std::vector<SourceOption>{{cable, 3}})) << during;
    EXPECT_TRUE(mirror.running()) << during;
    EXPECT_EQ(host.engine_pid(), mirroring) << during;
    EXPECT_EQ(during.find("ended"), std::string::npos) << during;
    EXPECT_EQ(console.statuses(), (std::vector<MirrorStatus>{MirrorStatus::mirroring}));
    EXPECT_EQ(console.count("Mirroringing " + cable + " to system"), 1);

    mirror.select_source(refreshed[0]);
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    const std::string chosen = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mirror.running()) << chosen;
    EXPECT_NE(host.engine_pid(), mirroring) << chosen;
    EXPECT_NE(chosen.find("Capturing 'CABLE Out 16ch' (index 4) -> default speaker 'system' (index 2)"),
              std::string::npos)
        << chosen;
    EXPECT_EQ(console.count("Mirroringing " + cable + " to system"), 2);
    mirror.stopMirroring();
}

// A choice asks an engine started for it, never the one that listed before; when that engine
// fails, the choice says why, once, with the status at error, and nothing is asked again at once.
TEST_F(EngineRecovery, ChoiceWhoseFreshEngineFailsSaysWhyAndTriesNoMore) {
    const auto options = mirror.get_output_devices();
    ASSERT_EQ(options.size(), 1u);
    const long listed = host.engine_pid();
    const unsigned long before = host.requests_sent();
    setenv("BV_FAKE_ENGINE", "exit", 1);  // every fresh engine ends at once
    mirror.select_source(options[0]);
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    const std::string out = ::testing::internal::GetCapturedStdout();
    setenv("BV_FAKE_ENGINE", "catalogue", 1);
    EXPECT_FALSE(mirror.running()) << out;
    using Line = brevanta::testing::RecordingConsole::Line;
    EXPECT_EQ(console.lines(), (std::vector<Line>{{"Could not start mirror: the audio engine ended", "error"}})) << out;
    EXPECT_EQ(console.statuses(), (std::vector<MirrorStatus>{MirrorStatus::error}));
    EXPECT_LE(host.requests_sent() - before, 1u) << out;
    // The engine that listed before the choice was not asked for it, and is gone.
    EXPECT_EQ(host.engine_pid(), 0) << "engine " << listed << " listed before the choice";
}

// Format checks that never return: the listing (whose checks the engine makes) waits for them
// once, within the list's bound, says so, and makes no other try (the next listing is the next
// try).
TEST(EngineHost, HungFormatChecksAreWaitedForOnceWithinTheirBound) {
    setenv("BV_FAKE_ENGINE", "catalogue", 1);
    setenv("BV_FAKE_FILLERS", "0", 1);
    setenv("BV_FAKE_CABLES", "5", 1);
    setenv("BV_FAKE_HANG_CHECKS", "1", 1);
    EngineMirrorHost host(fake_settings());
    brevanta::testing::RecordingConsole console;
    MirrorController mirror(host, &console);
    ::testing::internal::CaptureStdout();
    const auto started = Clock::now();
    const auto options = mirror.get_output_devices();
    const auto took = Clock::now() - started;
    const std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("BV_FAKE_HANG_CHECKS");
    unsetenv("BV_FAKE_CABLES");
    EXPECT_TRUE(options.empty());
    EXPECT_LT(took, 1500ms) << out;
    using Line = brevanta::testing::RecordingConsole::Line;
    EXPECT_EQ(console.lines(), (std::vector<Line>{{"Error listing audio output devices: the audio engine did not "
                                                   "answer within 500 ms",
                                                   "error"}}))
        << out;
    EXPECT_EQ(host.requests_sent(), 1u) << out;
    EXPECT_EQ(host.engine_pid(), 0) << out;
}

// What a listing costs, by the number of devices: the engine started at construction is asked
// for its entries, one request, and makes every candidate's format checks itself; a ⟳ makes a
// fresh engine and asks it the same one.
struct ListingCase {
    const char* name;
    int cables;  // beside the test cable and the speaker, two devices each
};

void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

class ListingCost : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingCost, IsOneRequestWhateverTheNumberOfDevices) {
    const ListingCase& c = GetParam();
    setenv("BV_FAKE_ENGINE", "catalogue", 1);
    setenv("BV_FAKE_FILLERS", "0", 1);
    setenv("BV_FAKE_CABLES", std::to_string(c.cables).c_str(), 1);
    EngineMirrorHost::Settings settings = fake_settings();
    settings.list_timeout = 5s;
    EngineMirrorHost host(settings);
    brevanta::testing::RecordingConsole console;
    MirrorController mirror(host, &console);
    ::testing::internal::CaptureStdout();
    const auto started = Clock::now();
    const auto first = mirror.get_output_devices();
    const unsigned long first_requests = host.requests_sent();
    const auto refreshed_at = Clock::now();
    const auto refreshed = mirror.get_output_devices();
    const auto done = Clock::now();
    const std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("BV_FAKE_CABLES");
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::printf("[ measured ] %4d devices: start-up listing %lu requests, %lld ms; refresh %lu requests, %lld ms\n",
                2 * c.cables + 3, first_requests, static_cast<long long>(ms(refreshed_at - started)),
                host.requests_sent() - first_requests, static_cast<long long>(ms(done - refreshed_at)));
    EXPECT_EQ(first.size(), static_cast<size_t>(c.cables) + 1) << out;
    EXPECT_EQ(refreshed, first) << out;
    EXPECT_TRUE(console.lines().empty()) << out;
    EXPECT_EQ(first_requests, 1u);
    EXPECT_EQ(host.requests_sent(), 2u);
}

INSTANTIATE_TEST_SUITE_P(DeviceCounts, ListingCost,
                         ::testing::Values(ListingCase{"three_devices", 0}, ListingCase{"twenty_three", 10},
                                           ListingCase{"two_hundred_and_three", 100},
                                           ListingCase{"a_thousand_and_three", 500}),
                         [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevanta
