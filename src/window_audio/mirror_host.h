#pragma once

#include "common/mirror_choice.h"
#include "common/source_option.h"
#include "common/watch_settings.h"

#include <chrono>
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
// (EngineMirrorHost), or, for tests and benchmarks, in their own (LocalMirrorHost, in
// tests/support/). MirrorController decides what is mirrored and says what happens; a host lists
// the drop-down's entries and resolves and opens a chosen label where the library is (the
// engine's own source list and resolution), and says nothing in the console.
//
// The contract between the two, method by method: what the controller guarantees before it
// calls, what every host must do, and what it may throw. Every method is called on the
// controller's thread, never two at once, and nothing else calls a host while a controller owns
// it. A host has no other way to reach the controller: whatever it has to say (a loss, a changed
// default speaker, a list that has come) waits until the controller asks.
//
// A loss reaches the window one way only: the controller's poll() (or a check_mirror() of the
// caller's) asks lost() while running(). A host that finds losses on a thread of its own keeps
// the finding for lost(); one that reads them from elsewhere does so in poll() or lost().
class MirrorHost {
public:
    virtual ~MirrorHost() = default;

    // ---- the drop-down and a choice -----------------------------------------------------------

    // The drop-down's entries as a library that has seen every device change made until now
    // lists them (the source list's scan and format checks, run where the library is), waiting
    // for them within the list's own bound.
    // Caller: a listing of the drop-down (the start-up list, a ⟳); a mirror may be running.
    // Host: a running stream is left as it is (the library that serves it is not made afresh: the
    // listing comes from one beside it), and a library made only for this listing goes once it
    // has listed. When no library could be made to list, no entries and the reason as the
    // listing's failure. Never throws.
    virtual SourceListing list_sources() = 0;

    // Resolves the entry labelled `label` (of the playback devices with that label the first that
    // works, else the first, whose resolution then says what stops it) in a library that has seen
    // every device change made until now, and opens and starts its mirror, watched with `watch`.
    // Caller: nothing runs and settled() has just said true; a choice, or a try while a lost source
    // is awaited right after listing_done() gave that try's fresh listing.
    // Host: resolves in the library that opens (indexes are a library's own): a try's in the
    // library renew() made and that listed, a choice's in one made for it. Returns opened (then
    // running() is true, and the mirror described), a refusal (not_offered, no_recording_end,
    // no_default_speaker, speaker_is_source), or failed with the library's text (the mirror
    // described when the failure came as it opened); nothing runs but after opened, and a
    // library made for the choice goes with a refusal or a failure. Throws AudioError, in the
    // library's words, when a query of the library fails as the label is resolved.
    virtual MirrorChoice open(const std::string& label, const WatchSettings& watch) = 0;

    // ---- the stream ---------------------------------------------------------------------------

    // Whether a stream is running: from an open() that opened until the stop() or drop() that
    // ends it (a stream found lost still runs until its drop()). Caller: at any time. Never throws.
    virtual bool running() const = 0;

    // Stops and closes the running stream, waiting at most `timeout`.
    // Caller: only while running(), when the user stops or the default speaker moved.
    // Host: returns "" when it stopped and closed, else why not (the stream is then abandoned);
    // running() is false afterwards either way. Never throws.
    virtual std::string stop(std::chrono::milliseconds timeout) = 0;

    // Whether whatever an earlier stop() or drop() left inside the audio library has returned,
    // waiting at most `timeout`.
    // Caller: before every open(); on false it refuses to start.
    // Host: true when nothing is left or it returned in time; nothing may open a stream beside
    // a stop that has not returned. Never throws.
    virtual bool settled(std::chrono::milliseconds timeout) = 0;

    // Why the running stream is lost, once it is.
    // Caller: only while running(), on every poll() and check_mirror(); once it says a loss, the
    // next call is drop().
    // Host: none while the stream runs well; the loss and its reason once it was found, without
    // waiting for the library. Never throws.
    virtual std::optional<MirrorLoss> lost() = 0;

    // Forgets the stream lost() reported, without waiting for the library.
    // Caller: right after lost() said a loss.
    // Host: running() is false at once; the stream's stop is made on the host's own time, and its
    // failure reported on standard output, bounded by `timeout`, if it is made at all (the next
    // settled() waits for it). Never throws.
    virtual void drop(std::chrono::milliseconds timeout) = 0;

    // Whether the system's default speaker changed since the host's library started, once (then
    // forgotten): a stream to the default speaker still plays to the former one, and a fresh
    // library (renew) sees the new one.
    // Caller: on every poll() while running() and no loss was found.
    // Host: false when it cannot tell. Never throws.
    virtual bool default_speaker_changed() = 0;

    // ---- being polled -------------------------------------------------------------------------

    // Reads what the host has to say without waiting (notices, a loss, an engine that no longer
    // answers).
    // Caller: first thing in every poll() of the controller, which the window calls as
    // wakes_by_events(), wake_fd() and next_due() say.
    // Host: keeps what it read for the other methods, and never waits. What it throws the
    // controller's poll() says on standard output, and the next poll() comes all the same.
    virtual void poll() = 0;

    // Whether wake_fd() and next_due() tell when poll() has something to do; otherwise poll() is
    // called on a timer, every 250 ms or so.
    // Caller: once, as the window sets up its polling. Host: the same answer for its whole life.
    virtual bool wakes_by_events() const = 0;

    // A descriptor that becomes readable when the host has something for poll() (-1: none now),
    // and the first moment at which something becomes due by the clock alone (none: nothing).
    // Caller: after every poll() and every call of the selector's, when wakes_by_events(); both
    // may change with any call. Host: neither waits nor throws.
    virtual int wake_fd() const = 0;
    virtual std::optional<std::chrono::steady_clock::time_point> next_due() const = 0;

    // ---- making the library afresh ------------------------------------------------------------

    // Whether the host can make a fresh library after a loss. A controller over a host that can
    // waits for a lost source to come back and follows a changed default speaker; over one that
    // cannot, a loss is said and nothing more.
    // Caller: at any time. Host: the same answer for its whole life.
    virtual bool renewable() const = 0;

    // Discards the library and starts a fresh one, which begins listing what the system offers
    // now without waiting for it.
    // Caller: only when renewable(), while nothing runs (a try while a lost source is awaited, or
    // the move to a new default speaker); listing_done() follows on every poll() until it gives
    // the listing.
    // Host: false when no library could be made to list (lasting_failure() may say why; the next
    // try comes later). Never throws.
    virtual bool renew() = 0;

    // The listing renew() began, once it has come (its entries, or no entries and the reason it
    // failed); none while it is on its way.
    // Caller: on every poll() after a renew() that said true, until this gives the listing; then
    // an open() of the awaited label, or end_listing().
    // Host: never waits, never throws. The library that listed stays for the open() that follows.
    virtual std::optional<SourceListing> listing_done() = 0;

    // The listing that listing_done() gave is done with.
    // Caller: after listing_done() gave a listing, once the try it was for is over (an open() of
    // the awaited label, or none when no source is awaited any more).
    // Host: lets go of the library kept for it unless that library now plays the mirror. Never
    // throws.
    virtual void end_listing() = 0;

    // Why no working library can be made at all, in words for the user, as long as every fresh
    // try meets it too (the engine's executable cannot be started, or it is of another version);
    // "" once one works.
    // Caller: after every poll(), and when renew() said false. Never throws.
    virtual std::string lasting_failure() = 0;
};

}  // namespace brevanta
