#pragma once

#include "common/console.h"
#include "common/source_option.h"
#include "window_audio/mirror_host.h"
#include "window_audio/retry_schedule.h"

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
// selection, startMirroring() has the host resolve its label and open the stream where the
// library is (MirrorHost::open, once a choice; the controller resolves nothing itself), which
// runs until stopMirroring().
//
// A host that can be renewed (the audio engine) makes a lost mirror come back by itself: the
// controller renews the host and waits for the lost entry, and as soon as a fresh host has listed,
// it has it open the same label, which starts the mirror once that label resolves into one.
// poll() drives that.
//
// A running mirror follows the default speaker the same way: when the host says the system's
// default speaker changed, the controller stops the mirror and starts it again on a fresh host,
// which sees the new default ("Default speaker changed: now mirroring {label} to {speaker}").
class MirrorController {
public:
    using Clock = std::chrono::steady_clock;

    // `console` may be set later (report_to): the window that reports for it is built after it.
    // The mirror runs where `host` keeps it.
    explicit MirrorController(MirrorHost& host, Console* console = nullptr);
    // Stops a running mirror (bounded like stopMirroring).
    ~MirrorController();

    MirrorController(const MirrorController&) = delete;
    MirrorController& operator=(const MirrorController&) = delete;

    // Where messages and status changes go from now on; nullptr: standard output only.
    void report_to(Console* console);
    Console* console() const { return console_; }

    // The selector's entries as a library that has seen every device change made until now lists
    // them (MirrorHost::list_sources: a running mirror is left as it is); a failure is logged
    // ("Error listing audio output devices: ...").
    std::vector<SourceOption> get_output_devices();

    // The current selection: label and device index, none until the selector sets them, and
    // always changed together.
    void select_source(const SourceOption& option);
    std::optional<std::string> source_selected() const;
    std::optional<int> source_selected_index() const;

    // Ends any running mirror, then mirrors the current selection's recording end to its host
    // API's default output device (MirrorHost::open of its label). Reports through the console,
    // the status and standard output. A failing device query escapes to the caller; so does a
    // call with nothing selected.
    void startMirroring();

    // Stops and closes the running mirror, if any, and forgets it; ends a wait for a lost
    // source. Bounded: when the audio library does not return within the stop timeout the stream
    // is abandoned and the failure written to standard output.
    void stopMirroring();

    // Reports a running mirror that its host found lost (MirrorHost::lost: "Mirror lost:
    // {reason}", status error) and drops it without waiting for the library (its stop is bounded
    // like stopMirroring's). With a renewable host it then waits for the source to come back.
    // Does nothing while the mirror runs, or when there is none. poll() calls it: that is the one
    // way a loss reaches the window.
    void check_mirror();

    // Called on this object's thread as polled_on_events() says: reads what the host has to say,
    // finds a lost mirror (check_mirror) or a failed host, and makes the next try while a lost
    // source is awaited (every second for the first 10 s, then every 5 s).
    void poll();
    // Whether poll() need only be called when wake_fd() becomes readable and when next_due()
    // comes (else on a timer, every 250 ms or so).
    bool polled_on_events() const { return host_.wakes_by_events(); }
    // A descriptor that becomes readable when poll() has something to read (-1: none now), and
    // the first moment at which poll() has something to do by the clock (none: nothing). Both
    // may change with every poll().
    int wake_fd() const { return host_.wake_fd(); }
    std::optional<Clock::time_point> next_due() const;
    // Whether a lost source is being waited for (its label).
    std::optional<std::string> awaited() const;
    // Called at the end of every call of the selector's (get_output_devices, startMirroring,
    // stopMirroring): the engine it ends or starts changes wake_fd() and next_due(), and whoever
    // waits on them must follow before the event loop waits again (a descriptor of an engine
    // that ended is closed).
    void set_wake_changed(std::function<void()> changed) { wake_changed_ = std::move(changed); }
    // Called with a fresh host's entries whenever one has listed them (the drop-down shows them).
    void set_sources_listener(std::function<void(const std::vector<SourceOption>&)> listener) {
        sources_listener_ = std::move(listener);
    }
    // How the watch ticks and when it takes a stream for lost (tests shorten them).
    void set_watch_settings(WatchSettings settings) { watch_settings_ = settings; }

    // Whether a mirror is running.
    bool running() const { return host_.running(); }

    // How long stopMirroring waits for the audio library (3 s; tests shorten it).
    void set_stop_timeout(std::chrono::milliseconds timeout) { stop_timeout_ = timeout; }

private:
    // The console, or one that drops everything while none is set.
    Console& out();
    // A message that ends an attempt: standard output and the console.
    void report(const std::string& message, ConsoleTag tag);
    // What an attempt to start stands for: a try while a lost source is awaited (its failures go
    // to standard output only), a start while none ran, or one in place of a mirror that was
    // stopped for it (its failures, refusals too, set the status to error: nothing runs); or the
    // mirror moving to a new default speaker, quiet as a try, whose success says where it plays.
    enum class Attempt { quiet, fresh, replacing, following };
    // Has the host open the selection's label; false when it did not start.
    bool start_selected(Attempt attempt);
    // poll()'s work; may throw.
    void poll_host();
    // Says in the console, once, why no fresh library can be made, as long as that lasts.
    void say_lasting_failure();
    // What a wait is for: the cable back, a default speaker, or a default speaker that is not the
    // cable itself.
    enum class Missing { cable, speaker, speaker_not_the_cable };
    // Waits for `source` from now on: its first try at once. Nothing is said yet.
    void begin_wait(const SourceOption& source);
    // Says in the console (and on standard output) what the wait waits for, once a wait.
    void say_waiting(Missing missing);
    // A try of the wait, or the move to a new default speaker, did not start the mirror: why, in
    // a few words (for the move's line), and what it waits for.
    void refused(Missing missing, std::string why);
    // A try's line on standard output, unless the try before said the same.
    void note_try(const std::string& line);
    // The wait is over (`how`: "mirroring again", "stopped"): one line on standard output.
    void end_wait(const std::string& how);
    // The next try while a source is awaited.
    void try_awaited_source();
    // The fresh host's list has come: show it, and try the awaited source's label in the library
    // that listed it; that library then goes unless it plays the mirror.
    void take_fresh_list(const SourceListing& listing);
    void take_fresh_list_and_try(const SourceListing& listing);
    // Renews the host and has it list at once; poll() takes the list when it has come.
    void renew_host();
    // The default speaker changed under the running mirror: it is stopped, and started again on
    // a fresh host as soon as that has listed (poll() drives it, as the tries for a lost source).
    void follow_default_speaker();
    // The move to the new default speaker has had its try: when that did not start the mirror,
    // it is said once, and from then on the source is awaited as a lost one is.
    void end_following();
    // A fresh host's entries, without a console line: the selection follows its label into them
    // and the listener is shown them.
    void relist_quietly(const SourceListing& listing);

    MirrorHost& host_;
    Console* console_;
    std::optional<SourceOption> selection_;
    std::chrono::milliseconds stop_timeout_{3000};
    WatchSettings watch_settings_{};
    // The lost source awaited, when its tries are due (every second for the first 10 s of the
    // wait, then every 5 s), and whether a fresh host's list is on its way.
    std::optional<SourceOption> awaited_;
    RetrySchedule source_tries_{RetrySchedule::Stretch::ten_seconds};
    bool listing_ = false;
    Clock::time_point listing_since_{};
    // How long a try while a lost source is awaited waits for its fresh library's list.
    static constexpr std::chrono::milliseconds kTryListingBound{2000};
    // The source awaited is a mirror moving to a new default speaker, not a lost one.
    bool following_speaker_ = false;
    // The present wait: since when, its tries, whether it has said what it waits for, and the
    // last line its tries wrote.
    struct Wait {
        Clock::time_point since{};
        int tries = 0;
        bool said = false;
        std::string last_note;
    };
    Wait wait_;
    // Why the latest try did not start the mirror.
    struct Refusal {
        Missing missing = Missing::cable;
        std::string why;
    };
    Refusal refusal_;
    // Why the latest try's listing stopped short, if it did.
    std::optional<std::string> try_listing_failure_;
    std::function<void(const std::vector<SourceOption>&)> sources_listener_;
    std::function<void()> wake_changed_;
    // Calls wake_changed_ as the selector's call it guards returns.
    struct WakeChanged {
        MirrorController& mirror;
        ~WakeChanged() {
            if (mirror.wake_changed_) mirror.wake_changed_();
        }
    };
    // The host's lasting failure as last said in the console.
    std::string said_failure_;
};

}  // namespace brevanta
