#pragma once

#include "engine/audio_library.h"
#include "engine/stream_state.h"
#include "engine/mirror_watch.h"
#include "engine/status_flag_reporter.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace brevanta {

// One running mirror: the stream state, the stream that feeds it, what writes its status-flag
// lines and the thread that watches whether it is lost and has those lines written on its tick.
// Members are destroyed in reverse order: watch, reporter (its last line), stream, state.
struct RunningMirror {
    std::unique_ptr<StreamState> state;
    std::unique_ptr<AudioStream> stream;
    std::unique_ptr<StatusFlagReporter> reporter;
    std::unique_ptr<MirrorWatch> watch;
};

// What a mirror's loss watch calls, on its own thread, when it finds the mirror lost: with its
// finding and the mirror's stream, which may be asked whether the library still runs it.
using OnMirrorLost = std::function<void(const LostStream& lost, AudioStream& stream)>;

// Opens the duplex stream of `input` and `output` at `sample_rate` over a fresh stream state and
// starts it. The loss watch starts once the stream has started; on every tick it writes the
// status-flag line of what was counted since the last one (the flags of the very first blocks
// too), and it calls `on_lost` (on its own thread) when it finds the stream lost, else `on_tick`.
// The status-flag lines go to `flag_lines` when given, else to standard output. A stream that
// opened but did not start is closed before it is forgotten.
// Throws AudioError (the library's own text) when opening or starting fails.
std::unique_ptr<RunningMirror> open_mirror(AudioLibrary& library, const StreamSide& input, const StreamSide& output,
                                           double sample_rate, MirrorWatch::Settings watch = {}, OnMirrorLost on_lost = {},
                                           StatusFlagReporter::LineWriter flag_lines = {},
                                           std::function<void()> on_tick = {});

// Stops the mirror's stream and then closes it (a failure to stop skips the close), and writes
// the last status-flag line, on a helper thread; returns at once. The result is "" when the
// stream stopped and closed, else why not; it never comes when the audio library does not
// return (the audio server died), and the mirror is then abandoned to the helper. A mirror whose
// stream did not stop and close is kept for the rest of the process, stream state and all.
std::shared_future<std::string> begin_close(std::unique_ptr<RunningMirror> mirror);

// Waits at most `timeout` for a close begun by begin_close. Returns "" when the stream stopped
// and closed, else why not (also when it did not end in time: the stream is then abandoned).
std::string await_close(const std::shared_future<std::string>& closing, std::chrono::milliseconds timeout);

}  // namespace brevanta
