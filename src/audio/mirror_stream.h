#pragma once

#include "audio/audio_library.h"
#include "audio/mirror_callback.h"
#include "audio/mirror_plan.h"
#include "audio/status_flag_reporter.h"

#include <chrono>
#include <memory>
#include <string>

namespace brevanta {

// One running mirror: the callback state, the stream that feeds it, and the thread that
// reports its status flags. Members are destroyed in reverse order: reporter, stream, state.
struct RunningMirror {
    std::unique_ptr<MirrorCallback> callback;
    std::unique_ptr<AudioStream> stream;
    std::unique_ptr<StatusFlagReporter> reporter;
};

// Opens the duplex stream of `plan` over a fresh callback state and starts it. The status-flag
// reporter watches from before the start, so flags of the very first blocks are reported too.
// A stream that opened but did not start is closed before it is forgotten.
// Throws AudioError (the library's own text) when opening or starting fails.
std::unique_ptr<RunningMirror> open_mirror(AudioLibrary& library, const MirrorPlan& plan);

// Stops the mirror's stream and then closes it (a failure to stop skips the close), and writes
// the last status-flag line. The work runs on a helper thread that the caller waits for at most
// `timeout`: when the audio library does not return (the audio server died) the mirror is
// abandoned to the helper. Returns "" when the stream stopped and closed, else why not.
std::string close_mirror(std::unique_ptr<RunningMirror> mirror, std::chrono::milliseconds timeout);

}  // namespace brevanta
