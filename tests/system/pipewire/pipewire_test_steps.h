#pragma once
// What the tests on the private PipeWire session (tests/support/pipewire_session.sh) share: the
// session script's verbs, a folder of a test's own, the cable's choice and a poll loop run as the
// window's timer runs it. Header-only; the test target defines BV_PIPEWIRE_SCRIPT and
// BV_PIPEWIRE_STATE_DIR.

#include "window_audio/mirror_controller.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevanta::testing {

// The cable's entry as the drop-down offers it on the session.
inline constexpr const char* kCableLabel = "CABLE In 16ch (2ch)";

// A folder of the test's own, outside the session's runtime folder (a restart of the session
// empties that); empty when none could be made.
inline std::filesystem::path scratch_folder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

// Chooses the entry `label` among `options` and starts mirroring it; what the choice wrote to
// standard output, or why there was none.
inline std::string choose_cable(MirrorController& mirror, const std::vector<SourceOption>& options,
                                const std::string& label = kCableLabel) {
    const auto cable =
        std::find_if(options.begin(), options.end(), [&](const SourceOption& o) { return o.label == label; });
    if (cable == options.end()) return "the cable is not offered";
    mirror.select_source(*cable);
    ::testing::internal::CaptureStdout();
    mirror.startMirroring();
    return ::testing::internal::GetCapturedStdout();
}

using Clock = std::chrono::steady_clock;

// Polls the controller, as the window's timer would, until `done` holds, or 30 s counted from
// `start`; how long it took, from `start`.
template <typename Done>
std::optional<std::chrono::milliseconds> poll_until(MirrorController& mirror, Clock::time_point start,
                                                    const Done& done) {
    while (!done()) {
        if (Clock::now() - start > std::chrono::seconds(30)) return std::nullopt;
        mirror.poll();
        std::this_thread::yield();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Whether the console's last line begins with `prefix`.
inline bool last_is(const RecordingConsole& console, const std::string& prefix) {
    const auto lines = console.lines();
    return !lines.empty() && lines.back().message.rfind(prefix, 0) == 0;
}

// Runs a verb of the session's script on the suite's session; its status. What the script and
// the session's daemons write goes to `log`: they must not hold the test's output open (CTest
// waits for it to close).
inline int session_verb(const std::string& verb, const std::filesystem::path& log) {
    const std::string command = std::string("sh '") + BV_PIPEWIRE_SCRIPT + "' " + verb + " '" BV_PIPEWIRE_STATE_DIR
                                "' </dev/null >>'" + log.string() + "' 2>&1";
    return std::system(command.c_str());
}

// Runs `undo` as the scope ends, unless it was cleared: the next test finds the session as it was.
struct Undo {
    std::function<void()> undo;
    ~Undo() {
        if (undo) undo();
    }
};

}  // namespace brevanta::testing
