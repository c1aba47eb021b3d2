#pragma once

#include "audio/audio_library.h"
#include "audio/mirror_callback.h"
#include "audio/source_option.h"
#include "audio/status_flag_reporter.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace brevanta {

// The current selection: the chosen entry's label and its device index. Written on the GUI
// thread only, always together (select_source).
extern std::optional<std::string> source_selected;
extern std::optional<int> source_selected_index;
void select_source(const SourceOption& option);

// The one running mirror: the callback state, the stream that feeds it, and the thread that
// reports its status flags. Members are destroyed in reverse order: reporter, stream, state.
struct RunningMirror {
    std::unique_ptr<MirrorCallback> callback;
    std::unique_ptr<AudioStream> stream;
    std::unique_ptr<StatusFlagReporter> reporter;
};

// The running mirror, or none. Owned by startMirroring/stopMirroring on the GUI thread.
extern std::unique_ptr<RunningMirror> _mirror_stream;

// Ends any running mirror, then mirrors the current selection's recording end to its host API's
// default output device. Reports through the console, the status word and standard output.
// A failing device query escapes to the caller.
void startMirroring();

// Stops and closes the running mirror, if any, and forgets it. Stopping is bounded: when the
// audio library does not return in time the stream is abandoned and the failure reported.
void stopMirroring();

// How long stopMirroring waits for the audio library (tests shorten it).
void set_stop_timeout(std::chrono::milliseconds timeout);

}  // namespace brevanta
