#pragma once

#include "engine/audio_library.h"
#include "engine/mirror_stream.h"
#include "engine/jack_watch.h"
#include "common/wire.h"
#include "engine/mirror_plan.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace brevanta {

// What the engine does for each request, through `library` (PortAudio in the engine; a catalogue
// in memory in tests): lists the drop-down's entries, resolves a chosen label into its mirror and
// opens it, watches and stops the one mirror. Notices (a lost
// mirror, status-flag lines) go to `notify`, from the threads that find them. Requests come from
// one thread.
class EngineServer {
public:
    using Notify = std::function<void(const wire::EngineMessage&)>;
    EngineServer(AudioLibrary& library, Notify notify) : library_(library), notify_(std::move(notify)) {}
    ~EngineServer();

    EngineServer(const EngineServer&) = delete;
    EngineServer& operator=(const EngineServer&) = delete;

    // The answer to one request.
    wire::EngineMessage serve(const wire::Request& request);

    // How long a stop may take before it is answered as abandoned (the window gives up at 3 s and
    // ends the engine in any case).
    void set_stop_timeout(std::chrono::milliseconds timeout) { stop_timeout_ = timeout; }

    // Watch each mirror opened on the JACK host API on the JACK server as well (JackWatch): for
    // the engine over PortAudio, not for a library that only names a host API so.
    void set_watch_jack(bool watch) { watch_jack_ = watch; }

    // Called on the running mirror's watch thread on every tick it finds the mirror running, with
    // how far ahead the window's deadline for this engine is to be pushed (answer_deadline of the
    // mirror's tick). Nothing ticks while no mirror runs.
    using OnTick = std::function<void(std::chrono::milliseconds deadline_ahead)>;
    void set_on_tick(OnTick on_tick) { on_tick_ = std::move(on_tick); }
    // Has the running mirror's watch tick at once (from any thread); nothing when none runs.
    void nudge();

private:
    wire::EngineMessage open(const wire::OpenLabelRequest& request);
    // Opens `plan`'s stream as the one mirror, watched as `request` asks; "" when it runs, else
    // why not (the library's text).
    std::string open_plan(const MirrorPlan& plan, const wire::OpenLabelRequest& request);
    wire::EngineMessage stop();

    AudioLibrary& library_;
    Notify notify_;
    std::unique_ptr<RunningMirror> mirror_;
    std::mutex mirror_mutex_;  // mirror_ as nudge() reads it from another thread
    std::unique_ptr<JackWatch> jack_watch_;  // the running mirror's devices on the JACK server
    std::shared_future<std::string> closing_;
    std::chrono::milliseconds stop_timeout_{2500};
    bool watch_jack_ = false;
    OnTick on_tick_;
};

}  // namespace brevanta
