#pragma once

#include "common/device_catalogue.h"
#include "common/watch_settings.h"
#include "window_audio/mirror_plan.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace brevanta {

// Why a running mirror was lost: the reason shown after "Mirror lost: ", and whether it is the
// speaker that went (the cable may still be there: a fresh library plays it to the new default).
struct MirrorLoss {
    std::string reason;
    bool speaker_went = false;
    bool operator==(const MirrorLoss&) const = default;
};

// Where the mirror's stream lives and the audio library is reached: in the audio engine's process
// (EngineMirrorHost), or, for tests and benchmarks, in their own (LocalMirrorHost, tests/support/). MirrorController decides what is
// mirrored and says what happens; a host only does it. Used on the controller's thread.
class MirrorHost {
public:
    virtual ~MirrorHost() = default;

    // The catalogue of the library that discovery and the plan go through.
    virtual DeviceCatalogue& library() = 0;

    // Opens and starts the plan's stream, watched with `watch`. Throws AudioError (the library's
    // own text) when that fails; nothing is running then.
    virtual void start(const MirrorPlan& plan, const WatchSettings& watch) = 0;
    virtual bool running() const = 0;
    // Stops and closes the running stream, waiting at most `timeout`: "" when it did, else why not
    // (the stream is then abandoned). Nothing runs afterwards.
    virtual std::string stop(std::chrono::milliseconds timeout) = 0;
    // Whether whatever an earlier stop left inside the audio library has returned, waiting at most
    // `timeout`; nothing may open a stream beside it until it has.
    virtual bool settled(std::chrono::milliseconds timeout) = 0;

    // Why the running stream is lost, once it is; none while it runs or when none does.
    virtual std::optional<MirrorLoss> lost() = 0;
    // Forgets a lost stream without waiting for the library; its stop is reported on standard
    // output, bounded by `timeout`, if it is made at all.
    virtual void drop(std::chrono::milliseconds timeout) = 0;
    // `wake` is called, on any thread, when the running stream may have been lost; it must get
    // the controller's check called on its own thread. Hosts that find losses in poll() ignore it.
    virtual void set_loss_wake(std::function<void()> wake) = 0;

    // Whether the system's default speaker changed since the host's library started, once (then
    // forgotten): a stream to the default speaker still plays to the former one, and a fresh
    // library (renew) sees the new one. Hosts that cannot tell say no.
    virtual bool default_speaker_changed() { return false; }

    // Counts the libraries the host has made: device indexes are a library's own, so an index
    // listed under one generation means nothing under the next.
    virtual unsigned generation() const { return 0; }
    // Reads what the host has to say without waiting (called by the controller's poll).
    virtual void poll() {}
    // Whether wake_fd() and next_due() tell when poll() has something to do; otherwise it is
    // called on a timer.
    virtual bool wakes_by_events() const { return false; }
    // A descriptor that becomes readable when the host has something to read (-1: none now), and
    // the first moment at which something becomes due by the clock alone (none: nothing).
    virtual int wake_fd() const { return -1; }
    virtual std::optional<std::chrono::steady_clock::time_point> next_due() const { return std::nullopt; }
    // Whether the host can be made afresh (a new audio library) after a loss; a host that can is
    // renewed by the controller, which then waits for the lost source to come back.
    virtual bool renewable() const { return false; }
    // Why no working library can be made at all, in words for the user, as long as every fresh
    // try meets it too (the engine's executable cannot be started, or it is of another version);
    // "" once one works.
    virtual std::string lasting_failure() { return {}; }
    // Discards the library and starts a fresh one, which lists what the system offers now;
    // begin_listing() starts that listing without waiting (false when no library could be made
    // to list: the next try comes later), listing_done() tells when it has come (library() then
    // answers from it without waiting). Neither throws.
    virtual void renew() {}
    virtual bool begin_listing() { return true; }
    virtual bool listing_done() { return true; }
    // Makes library() answer from a library that has seen every device change made until now,
    // waiting for its list within the list's own bound; a running stream is left as it is (the
    // library that serves it is not made afresh: the listing comes from one beside it). False
    // when none could be made to list: library() then fails with the reason. Never throws.
    virtual bool list_afresh() { return true; }
    // The entries of the latest listing are made: a library kept only to list may go (library()
    // still answers from its list).
    virtual void end_listing() {}
};

}  // namespace brevanta
