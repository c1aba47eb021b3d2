#include "engine/mirror_stream.h"

#include "common/com_apartment.h"

#include <mutex>
#include <thread>
#include <vector>

namespace brevanta {

namespace {

// Keeps a mirror whose stream did not stop and close for the rest of the process: the library
// may still call its callback, so neither the stream state nor the stream may be freed.
void keep_for_good(std::shared_ptr<RunningMirror> mirror) {
    static std::mutex mutex;
    static auto* const kept = new std::vector<std::shared_ptr<RunningMirror>>;  // never freed
    std::lock_guard lock(mutex);
    kept->push_back(std::move(mirror));
}

// Stop, then close; a failure to stop skips the close. Returns the failure text or "".
std::string stop_and_close(AudioStream& stream) {
    try {
        stream.stop();
        stream.close();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

std::unique_ptr<RunningMirror> open_mirror(AudioLibrary& library, const StreamSide& input, const StreamSide& output,
                                           double sample_rate,
                                           MirrorWatch::Settings watch, OnMirrorLost on_lost,
                                           StatusFlagReporter::LineWriter flag_lines, std::function<void()> on_tick) {
    auto mirror = std::make_unique<RunningMirror>();
    mirror->state = std::make_unique<StreamState>(input.channels, output.channels);
    mirror->stream = library.open_duplex(input, output, sample_rate, *mirror->state);
    mirror->reporter = std::make_unique<StatusFlagReporter>(*mirror->state, std::chrono::seconds(1),
                                                            std::move(flag_lines));
    try {
        mirror->stream->start();
    } catch (...) {
        // Opened but not started: close it before it is forgotten.
        try {
            mirror->stream->close();
        } catch (...) {
        }
        throw;
    }
    // The watch is handed the stream before it starts; the stream outlives it (RunningMirror).
    MirrorWatch::OnLost on_watch_lost;
    if (on_lost) {
        on_watch_lost = [on_lost = std::move(on_lost), stream = mirror->stream.get()](const LostStream& lost) {
            on_lost(lost, *stream);
        };
    }
    mirror->watch = std::make_unique<MirrorWatch>(*mirror->state, watch, std::move(on_watch_lost),
                                                   mirror->reporter.get(), std::move(on_tick));
    return mirror;
}

std::shared_future<std::string> begin_close(std::unique_ptr<RunningMirror> mirror) {
    // Stopping the stream ends it as far as its own notices go: the watch goes first, so that
    // it cannot take the stop for a loss.
    if (mirror->watch) mirror->watch->stop();
    // The helper thread owns the mirror from here on: when nobody waits for it any more, the
    // mirror lives on with it until the library returns, if ever.
    std::shared_ptr<RunningMirror> owned(std::move(mirror));
    std::packaged_task<std::string()> task([owned] {
        ComApartment com;  // this thread calls into the audio library
        std::string failure = stop_and_close(*owned->stream);
        owned->reporter.reset();  // last status-flag line, after the final block
        // The task, and the mirror with it, live as long as a future waits for it (the host keeps
        // the last one); a mirror whose stream did not close must outlive that too.
        if (!failure.empty()) keep_for_good(owned);
        return failure;
    });
    std::shared_future<std::string> done = task.get_future().share();
    std::thread(std::move(task)).detach();
    return done;
}

std::string await_close(const std::shared_future<std::string>& closing, std::chrono::milliseconds timeout) {
    if (closing.wait_for(timeout) == std::future_status::ready) return closing.get();
    return "the audio library did not stop the stream within " + std::to_string(timeout.count()) +
           " ms (timed out); the stream was abandoned";
}

}  // namespace brevanta
