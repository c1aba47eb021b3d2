#pragma once

#include "window_audio/mirror_host.h"
#include "engine/mirror_stream.h"

#include <future>
#include <memory>

namespace brevanta {

// The mirror in this process, through `library` (PortAudio, or a catalogue in memory for tests).
// A stream whose stop does not return in time is abandoned to a helper thread, and no other is
// opened until that stop has returned (settled).
class LocalMirrorHost final : public MirrorHost {
public:
    explicit LocalMirrorHost(AudioLibrary& library) : library_(library) {}
    ~LocalMirrorHost() override;

    DeviceCatalogue& library() override { return library_; }
    void start(const MirrorPlan& plan, const WatchSettings& watch) override;
    bool running() const override { return mirror_ != nullptr; }
    std::string stop(std::chrono::milliseconds timeout) override;
    bool settled(std::chrono::milliseconds timeout) override;
    std::optional<MirrorLoss> lost() override;
    void drop(std::chrono::milliseconds timeout) override;
    void set_loss_wake(std::function<void()> wake) override { loss_wake_ = std::move(wake); }

private:
    AudioLibrary& library_;
    std::unique_ptr<RunningMirror> mirror_;
    // The latest stop and close handed to a helper thread; may still be inside the library.
    std::shared_future<std::string> closing_;
    std::function<void()> loss_wake_;
};

}  // namespace brevanta
