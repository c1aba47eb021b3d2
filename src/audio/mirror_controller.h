#pragma once

#include "audio/audio_library.h"
#include "audio/mirror_stream.h"
#include "audio/source_option.h"
#include "common/console.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevanta {

// The mirror's one owner: the audio library it works through, the console it reports to, the
// current selection and the running mirror. The entry point builds one and hands it to the
// window; tests build their own. Used on one thread (the GUI thread).
//
// A choice in the drop-down reaches the audio thread through here: select_source() sets the
// selection, startMirroring() resolves it (resolve_mirror), opens the stream (open_mirror) and
// keeps it in _mirror_stream until stopMirroring().
class MirrorController {
public:
    // `console` may be set later (report_to): the window that reports for it is built after it.
    explicit MirrorController(AudioLibrary& library, Console* console = nullptr);
    // Stops a running mirror (bounded like stopMirroring).
    ~MirrorController();

    MirrorController(const MirrorController&) = delete;
    MirrorController& operator=(const MirrorController&) = delete;

    // Where messages and status changes go from now on; nullptr: standard output only.
    void report_to(Console* console);
    Console* console() const { return console_; }
    AudioLibrary& library() { return library_; }

    // The selector's entries as the library lists them now; a failure is logged (qualification.h).
    std::vector<SourceOption> get_output_devices();

    // The current selection: label and device index, none until the selector sets them, and
    // always changed together.
    void select_source(const SourceOption& option);
    std::optional<std::string> source_selected() const;
    std::optional<int> source_selected_index() const;

    // Ends any running mirror, then mirrors the current selection's recording end to its host
    // API's default output device. Reports through the console, the status and standard output.
    // A failing device query escapes to the caller; so does a call with nothing selected.
    void startMirroring();

    // Stops and closes the running mirror, if any, and forgets it. Bounded: when the audio
    // library does not return within the stop timeout the stream is abandoned and the failure
    // written to standard output.
    void stopMirroring();

    // A running mirror is watched from a thread of its own (MirrorWatch). When it is found lost
    // (its stream ended, or no audio came for a while) that thread calls `wake`, which must get
    // check_mirror() called on this object's thread. Without one, nothing is called.
    void set_loss_wake(std::function<void()> wake) { loss_wake_ = std::move(wake); }
    // Reports a running mirror that was found lost ("Mirror lost: {reason}", status error) and
    // drops it: its stream is stopped and closed on a helper thread, bounded like stopMirroring,
    // without waiting here. Does nothing while the mirror runs, or when there is none.
    void check_mirror();
    // How the watch ticks and when it takes a stream for lost (tests shorten them).
    void set_watch_settings(MirrorWatch::Settings settings) { watch_settings_ = settings; }

    // Whether a mirror is running (_mirror_stream is set).
    bool running() const { return _mirror_stream != nullptr; }

    // How long stopMirroring waits for the audio library (3 s; tests shorten it).
    void set_stop_timeout(std::chrono::milliseconds timeout) { stop_timeout_ = timeout; }

private:
    // The console, or one that drops everything while none is set.
    Console& out();
    // A message that ends an attempt: standard output and the console.
    void report(const std::string& message, std::string_view tag);
    // Waits (bounded) for the latest stop of an earlier mirror to leave the audio library;
    // false when it has not: nothing may call into the library beside it.
    bool earlier_stop_returned();

    AudioLibrary& library_;
    Console* console_;
    std::optional<SourceOption> selection_;
    std::unique_ptr<RunningMirror> _mirror_stream;
    std::chrono::milliseconds stop_timeout_{3000};
    // The latest stop and close handed to a helper thread; may still be inside the library.
    std::shared_future<std::string> closing_;
    std::function<void()> loss_wake_;
    MirrorWatch::Settings watch_settings_{};
};

}  // namespace brevanta
