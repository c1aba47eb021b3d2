#pragma once

#include "audio/audio_library.h"
#include "audio/mirror_stream.h"
#include "engine_channel/wire.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace brevanta {

// What the engine does for each request, through `library` (PortAudio in the engine; a catalogue
// in memory in tests): lists, checks, opens, watches and stops the one mirror. Notices (a lost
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

private:
    wire::DeviceList list();
    wire::EngineMessage open(const wire::OpenRequest& request);
    wire::EngineMessage stop();

    AudioLibrary& library_;
    Notify notify_;
    std::unique_ptr<RunningMirror> mirror_;
    std::shared_future<std::string> closing_;
    std::chrono::milliseconds stop_timeout_{2500};
};

}  // namespace brevanta
