#pragma once

#include "window_audio/mirror_host.h"
#include "engine/mirror_stream.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace brevanta {

// The mirror in this process, through `library` (PortAudio, or a catalogue in memory for tests):
// it lists and resolves with the engine's own source list and resolution (list_sources,
// resolve_choice), called here, and opens as the engine does. A stream whose stop does not
// return in time is abandoned to a helper thread, and no other is opened until that stop has
// returned (settled). Its watch keeps what it finds, and the controller reads it through lost()
// as it polls or checks, as it reads the engine's. The library is the one it was given, for the
// host's whole life: it cannot be made afresh.
class LocalMirrorHost final : public MirrorHost {
public:
    explicit LocalMirrorHost(AudioLibrary& library) : library_(library) {}
    ~LocalMirrorHost() override;

    // The library lists what it lists (a catalogue in memory every change, PortAudio what it saw
    // as it started); there is no other to make, nor one kept only to list.
    SourceListing list_sources() override;
    MirrorChoice open(const std::string& label, const WatchSettings& watch) override;
    bool running() const override { return mirror_ != nullptr; }
    std::string stop(std::chrono::milliseconds timeout) override;
    bool settled(std::chrono::milliseconds timeout) override;
    std::optional<MirrorLoss> lost() override;
    void drop(std::chrono::milliseconds timeout) override;
    // The library in this process tells nobody of a new default speaker.
    bool default_speaker_changed() override { return false; }

    // Nothing comes to read: the watch keeps its finding, which lost() reads when asked.
    void poll() override {}
    // Nothing tells when the watch has found a loss: poll() is called on a timer.
    bool wakes_by_events() const override { return false; }
    int wake_fd() const override { return -1; }
    std::optional<std::chrono::steady_clock::time_point> next_due() const override { return std::nullopt; }

    bool renewable() const override { return false; }
    // Never called (not renewable): there is no fresh library to make, and none lists.
    bool renew() override { return false; }
    std::optional<SourceListing> listing_done() override { return list_sources(); }
    void end_listing() override {}
    std::string lasting_failure() override { return {}; }

    // For tests, to know when to poll or check: how many times the watches of this host's
    // streams found their stream lost (each says so once), and a wait until that many have,
    // at most `timeout`. The controller learns of a loss only through lost().
    int findings();
    bool wait_for_findings(int count, std::chrono::milliseconds timeout);

private:
    AudioLibrary& library_;
    std::unique_ptr<RunningMirror> mirror_;
    // The latest stop and close handed to a helper thread; may still be inside the library.
    std::shared_future<std::string> closing_;
    // Shared with the watches, which may outlive the host on an abandoned stream.
    struct Findings {
        std::mutex mutex;
        std::condition_variable found;
        int count = 0;
    };
    std::shared_ptr<Findings> findings_ = std::make_shared<Findings>();
};

}  // namespace brevanta
