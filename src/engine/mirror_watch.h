#pragma once

#include "common/watch_settings.h"
#include "engine/stream_state.h"
#include "engine/status_flag_reporter.h"
#include "engine/stream_loss.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brevanta {

// Watches a running mirror from a thread of its own: every `tick` it reads the stream state's
// health (atomics only; it never calls the audio library) and asks a LossJudge, has `flags`, when
// given, write the status-flag line of what was counted since, and then calls `on_tick` (the
// engine's deadline at the window is pushed with it: one wake-up a tick for all of it). The first time the
// stream is judged lost it keeps the finding and calls `on_lost` with it once, on its own
// thread, then stops watching. Whoever owns the stream drops it: nothing here stops or closes it.
class MirrorWatch {
public:
    struct Settings {
        // A stall is found within tick + limits.stall of the last block (2 s).
        std::chrono::milliseconds tick{1000};
        LossJudge::Limits limits{};

        // The watch the window asked for in its open request.
        static Settings from(const WatchSettings& asked) { return {asked.tick, {asked.stall, asked.first_block}}; }
    };

    using OnLost = std::function<void(const LostStream& lost)>;

    MirrorWatch(const StreamState& state, Settings settings, OnLost on_lost, StatusFlagReporter* flags = nullptr,
                std::function<void()> on_tick = {});
    ~MirrorWatch();

    MirrorWatch(const MirrorWatch&) = delete;
    MirrorWatch& operator=(const MirrorWatch&) = delete;

    // The finding, once the stream was judged lost; from any thread.
    std::optional<LostStream> lost() const;

    // Ends the watching thread (at once: it does not wait out a tick). Called by the destructor.
    void stop();
    // Has the next tick come at once (from any thread).
    void nudge();

private:
    void run();

    const StreamState& state_;
    const Settings settings_;
    const OnLost on_lost_;
    StatusFlagReporter* const flags_;  // read on this watch's thread only while it runs
    const std::function<void()> on_tick_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool nudged_ = false;
    std::optional<LostStream> lost_;
    std::thread thread_;
};

}  // namespace brevanta
