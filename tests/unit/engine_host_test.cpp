// The window's side of the audio engine, against engines that misbehave (tests/unit/
// fake_engine.cpp) and one that is missing: each ends in a clear console line and an empty list
// within its deadline, the engine process is gone, and the mirror's owner goes on working.
#include "audio/mirror_controller.h"
#include "engine_channel/engine_mirror_host.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

EngineMirrorHost::Settings fake_settings() {
    EngineMirrorHost::Settings s;
    s.path = BV_FAKE_ENGINE;
    s.limits.silence = 300ms;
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
        {"old-protocol", nullptr, "the audio engine speaks another protocol (2)"},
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
        MirrorController mirror(static_cast<MirrorHost&>(host), &console);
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

// An engine that goes quiet while idle is replaced by poll(): the controller renews it at most
// once a second and lists again.
TEST(EngineHost, IdleEngineThatStopsAnsweringIsReplaced) {
    setenv("BV_FAKE_ENGINE", "empty", 1);
    EngineMirrorHost host(fake_settings());
    MirrorController mirror(static_cast<MirrorHost&>(host));
    EXPECT_TRUE(mirror.get_output_devices().empty());  // answered: the engine has greeted
    int lists = 0;
    mirror.set_sources_listener([&](const std::vector<SourceOption>&) { ++lists; });
    const long first = host.engine_pid();
    ASSERT_GT(first, 0);
    ::kill(static_cast<pid_t>(first), SIGSTOP);
    ::testing::internal::CaptureStdout();
    for (const auto end = Clock::now() + 5s; lists == 0 && Clock::now() < end;) mirror.poll();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(host.engine_pid(), first);
    EXPECT_NE(host.engine_pid(), 0);
    EXPECT_NE(out.find("The audio engine failed: the audio engine stopped answering; starting a fresh one"),
              std::string::npos)
        << out;
    EXPECT_NE(::kill(static_cast<pid_t>(first), 0), 0) << "the stopped engine was not ended";
    EXPECT_EQ(lists, 1) << "the fresh engine's list was not shown";
}

}  // namespace
}  // namespace brevanta
