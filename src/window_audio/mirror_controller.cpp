#include "window_audio/mirror_controller.h"

#include "common/stdout_lines.h"

#include <algorithm>
#include <stdexcept>

namespace brevanta {

namespace {

// Where reports go while no console is set.
class NoConsole final : public Console {
public:
    void log(std::string_view, ConsoleTag) override {}
    void update_status(MirrorStatus) override {}
};

// The first entry with `label`, or none (labels need not be unique).
const SourceOption* find_label(const std::vector<SourceOption>& options, const std::string& label) {
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const SourceOption& o) { return o.label == label; });
    return found == options.end() ? nullptr : &*found;
}

}  // namespace

MirrorController::MirrorController(MirrorHost& host, Console* console) : host_(host), console_(console) {}

MirrorController::~MirrorController() { stopMirroring(); }

void MirrorController::report_to(Console* console) { console_ = console; }

Console& MirrorController::out() {
    static NoConsole nowhere;
    return console_ ? *console_ : nowhere;
}

void MirrorController::report(const std::string& message, ConsoleTag tag) {
    print_line(message);
    out().log(message, tag);
}

std::vector<SourceOption> MirrorController::get_output_devices() {
    const WakeChanged after{*this};
    // A library that has seen every change made until now; a failure to make one is the
    // listing's failure.
    SourceListing listing = host_.list_sources();
    say_listing_failure(listing, out());
    return std::move(listing.options);
}

void MirrorController::select_source(const SourceOption& option) { selection_ = option; }

std::optional<std::string> MirrorController::source_selected() const {
    if (!selection_) return std::nullopt;
    return selection_->label;
}

std::optional<int> MirrorController::source_selected_index() const {
    if (!selection_) return std::nullopt;
    return selection_->index;
}

std::optional<std::string> MirrorController::awaited() const {
    if (!awaited_) return std::nullopt;
    return awaited_->label;
}

void MirrorController::stopMirroring() {
    const WakeChanged after{*this};
    if (awaited_) end_wait("stopped");
    following_speaker_ = false;
    if (!host_.running()) return;
    if (const std::string failure = host_.stop(stop_timeout_); !failure.empty()) {
        print_line("Error stopping mirror: " + failure);
    }
}

void MirrorController::check_mirror() {
    if (!host_.running()) return;
    const std::optional<MirrorLoss> loss = host_.lost();
    if (!loss) return;
    report("Mirror lost: " + loss->reason, ConsoleTag::error);
    out().update_status(MirrorStatus::error);
    // Dropped at once, without waiting for a library that may hang.
    host_.drop(stop_timeout_);
    if (!host_.renewable() || !selection_) return;
    // A speaker that went leaves the cable there: the first try, at once, plays it to whatever is
    // the default now, and only a try that cannot says what is waited for.
    begin_wait(*selection_);
    if (!loss->speaker_went) say_waiting(Missing::cable);
}

void MirrorController::begin_wait(const SourceOption& source) {
    awaited_ = source;
    source_tries_.begin(Clock::now());  // the first try at once: a fresh engine may find it already
    wait_ = Wait{};
    wait_.since = Clock::now();
}

void MirrorController::say_waiting(Missing missing) {
    if (!awaited_ || wait_.said) return;
    wait_.said = true;
    const std::string& label = awaited_->label;
    switch (missing) {
    case Missing::cable:
        report("Waiting for " + label + " to come back; the mirror starts again by itself.", ConsoleTag::warning);
        return;
    case Missing::speaker:
        report("Waiting for a default speaker to mirror " + label + " to; the mirror starts again by itself.",
               ConsoleTag::warning);
        return;
    case Missing::speaker_not_the_cable:
        report("Waiting for a default speaker other than " + label + "; the mirror starts again by itself.",
               ConsoleTag::warning);
        return;
    }
}

void MirrorController::note_try(const std::string& line) {
    // A try that meets what the one before it met says nothing new.
    if (line == wait_.last_note) return;
    wait_.last_note = line;
    print_line(line);
}

void MirrorController::end_wait(const std::string& how) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wait_.since);
    print_line("The wait for " + awaited_->label + " ended after " + std::to_string(wait_.tries) +
               (wait_.tries == 1 ? " try" : " tries") + " in " + std::to_string(took.count()) + " ms: " + how);
    awaited_.reset();
}

void MirrorController::poll() {
    // Called from a timer of the event loop: nothing may escape it.
    try {
        poll_host();
    } catch (const std::exception& e) {
        print_line(std::string("Error while watching the mirror: ") + e.what());
    }
    say_lasting_failure();
}

void MirrorController::say_lasting_failure() {
    const std::string failure = host_.lasting_failure();
    if (failure == said_failure_) return;
    said_failure_ = failure;
    if (!failure.empty()) report(failure, ConsoleTag::error);
}

void MirrorController::poll_host() {
    host_.poll();
    if (host_.running()) {
        check_mirror();
        if (host_.running() && host_.default_speaker_changed()) follow_default_speaker();
    }
    if (listing_) {
        if (const std::optional<SourceListing> listing = host_.listing_done()) {
            listing_ = false;
            take_fresh_list(*listing);
        } else if (awaited_ && Clock::now() >= listing_since_ + kTryListingBound) {
            // A fresh library that hangs as it starts must not hold the way back for the whole
            // list deadline: the next try, at once, makes another in its place.
            note_try("The audio engine did not list within " + std::to_string(kTryListingBound.count()) +
                     " ms; trying a fresh one");
            listing_ = false;
            source_tries_.try_at(Clock::now());
        } else {
            return;
        }
    }
    if (awaited_ && source_tries_.due(Clock::now())) try_awaited_source();
}

std::optional<MirrorController::Clock::time_point> MirrorController::next_due() const {
    std::optional<Clock::time_point> due = host_.next_due();
    const auto earliest = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (awaited_) earliest(source_tries_.next());
    if (listing_ && awaited_) earliest(listing_since_ + kTryListingBound);
    return due;
}

void MirrorController::follow_default_speaker() {
    if (!selection_ || !host_.renewable()) return;
    print_line("The default speaker changed; mirroring " + selection_->label + " through a fresh audio engine");
    if (const std::string failure = host_.stop(stop_timeout_); !failure.empty()) {
        print_line("Error stopping mirror: " + failure);
    }
    // Started again as a lost source is, without the lines of a loss: the first try at once.
    begin_wait(*selection_);
    following_speaker_ = true;
}

void MirrorController::end_following() {
    if (!following_speaker_) return;
    following_speaker_ = false;
    if (!awaited_) return;  // it plays to the new default
    report("Could not mirror " + awaited_->label + " to the new default speaker: " + refusal_.why, ConsoleTag::error);
    out().update_status(MirrorStatus::error);
    say_waiting(refusal_.missing);
}

void MirrorController::refused(Missing missing, std::string why) {
    refusal_ = Refusal{missing, std::move(why)};
    // A wait whose first try found the cable there but not what it needs says what it waits for.
    if (!following_speaker_) say_waiting(missing);
}

void MirrorController::try_awaited_source() {
    source_tries_.tried(Clock::now());
    ++wait_.tries;
    // Each try asks a fresh library: one started while the source was away never sees it.
    renew_host();
    if (!listing_) end_following();
}

void MirrorController::renew_host() {
    // No fresh library, no list: the next try comes on the schedule, and poll() says why once.
    listing_ = host_.renew();
    listing_since_ = Clock::now();
    if (!listing_) {
        const std::string why = host_.lasting_failure();
        const std::string reason = why.empty() ? std::string("the audio engine failed") : why;
        const std::string line = "Could not list the devices afresh: " + reason;
        if (!awaited_) return print_line(line);
        note_try(line);
        refused(Missing::cable, reason);
    }
}

void MirrorController::relist_quietly(const SourceListing& listing) {
    // The selection follows its label into the fresh list (indexes are the library's own).
    if (selection_) {
        if (const SourceOption* same = find_label(listing.options, selection_->label)) selection_ = *same;
    }
    if (sources_listener_) sources_listener_(listing.options);
}

void MirrorController::take_fresh_list(const SourceListing& listing) {
    take_fresh_list_and_try(listing);
    // The fresh library goes unless it now plays the mirror.
    host_.end_listing();
}

void MirrorController::take_fresh_list_and_try(const SourceListing& listing) {
    relist_quietly(listing);
    if (!awaited_) return;
    // Whether an entry or not (a selection made without the drop-down, from a list shown before
    // its checks failed, or one whose speaker is now the cable itself), the label's device is
    // tried, and what stops it is said.
    if (const SourceOption* found = find_label(listing.options, awaited_->label)) {
        selection_ = *found;
    } else if (!selection_ || selection_->label != awaited_->label) {
        selection_ = *awaited_;  // its index follows from the device the library opens
    }
    try_listing_failure_ = listing.failure;
    try {
        if (start_selected(following_speaker_ ? Attempt::following : Attempt::quiet)) end_wait("mirroring again");
    } catch (const std::exception& e) {
        // A library that failed under the try: the wait goes on, and the next try asks afresh.
        note_try(std::string("Could not start mirror: ") + e.what());
        refused(Missing::cable, e.what());
    }
    end_following();
}

void MirrorController::startMirroring() {
    const WakeChanged after{*this};
    const bool was_running = host_.running();
    stopMirroring();
    // A mirror stopped here and none started in its place: the status must not go on saying
    // that one runs, whatever ended the attempt.
    const Attempt attempt = was_running ? Attempt::replacing : Attempt::fresh;
    try {
        // The choice's fresh library goes with it unless it now plays the mirror (MirrorHost::open).
        (void)start_selected(attempt);
    } catch (...) {
        if (attempt == Attempt::replacing) out().update_status(MirrorStatus::error);
        throw;
    }
}

bool MirrorController::start_selected(Attempt attempt) {
    // A try while a source is awaited, or a move to a new default speaker, says on standard
    // output only, and only what the try before it did not, and says in the console what it
    // waits for; `missing` and `why` say that (`why`: the refusal in a few words).
    const auto fail = [&](const std::string& message, ConsoleTag tag, bool error_status, Missing missing = Missing::cable,
                          const std::string& why = {}) {
        if (attempt == Attempt::quiet || attempt == Attempt::following) {
            note_try(message);
            refused(missing, why.empty() ? message : why);
            return false;
        }
        report(message, tag);
        if (error_status || attempt == Attempt::replacing) out().update_status(MirrorStatus::error);
        return false;
    };
    // A stop that was abandoned, or a lost mirror's that is still running, may still be inside
    // the audio library: wait for it, bounded, rather than open a stream beside it.
    if (!host_.settled(stop_timeout_)) {
        return fail("Could not start mirror: the audio library has not returned from stopping the previous stream "
                    "within " + std::to_string(stop_timeout_.count()) + " ms",
                    ConsoleTag::error, true);
    }

    if (!selection_) throw std::logic_error("no source is selected");
    const std::string source_name = selection_->label;
    // Resolved once, where the library is: a try, or a move to the new default, by the fresh
    // library it was made for, which has listed; a choice by one made for it. A query that fails
    // as the label is resolved escapes.
    const bool listed_for_it = attempt == Attempt::quiet || attempt == Attempt::following;
    const MirrorChoice choice = host_.open(source_name, watch_settings_);
    switch (choice.result) {
    case ChoiceResult::not_offered:
        if (listed_for_it) {
            // The label names no playback device in the fresh list: the cable is not back yet.
            refused(Missing::cable, try_listing_failure_.value_or("'" + source_name + "' is not there"));
            return false;
        }
        return fail("Could not start mirror: '" + source_name + "' is not offered any more", ConsoleTag::error, true,
                    Missing::cable, "'" + source_name + "' is not offered any more");
    case ChoiceResult::no_recording_end:
        return fail("No matching capture device found for '" + source_name +
                        "'. Pick a virtual cable (e.g. CABLE In) as the source.",
                    ConsoleTag::warning, false, Missing::cable, "its recording end is not there");
    case ChoiceResult::no_default_speaker:
        return fail("No default speaker found.", ConsoleTag::error, false, Missing::speaker,
                    "there is no default speaker");
    case ChoiceResult::speaker_is_source:
        return fail("The selected source is already the default speaker, so there is nothing to mirror. "
                    "Set your real speakers as the Windows default.",
                    ConsoleTag::warning, false, Missing::speaker_not_the_cable,
                    "the new default speaker is " + source_name + " itself");
    case ChoiceResult::opened:
    case ChoiceResult::failed:
        break;
    }
    if (const std::optional<MirrorDescription>& mirror = choice.mirror) {
        print_line("Capturing '" + mirror->capture_name + "' (index " + std::to_string(mirror->capture_index) +
                   ") -> default speaker '" + mirror->speaker_name + "' (index " +
                   std::to_string(mirror->speaker_index) + "), " + std::to_string(mirror->input_channels) + "->" +
                   std::to_string(mirror->output_channels) + " ch @ " +
                   std::to_string(static_cast<long long>(mirror->sample_rate)) + " Hz");
    }
    if (choice.result == ChoiceResult::failed || !choice.mirror) {
        return fail("Could not start mirror: " + choice.failure, ConsoleTag::error, true, Missing::cable,
                    choice.failure);
    }
    const MirrorDescription& mirror = *choice.mirror;
    // The selection's index follows the label to the device the library opened.
    selection_ = SourceOption{source_name, mirror.source_index};
    if (attempt == Attempt::following) {
        out().log("Default speaker changed: now mirroring " + source_name + " to " + mirror.speaker_name,
                  ConsoleTag::success);
    } else {
        out().log("Mirroringing " + source_name + " to " + mirror.speaker_name, ConsoleTag::success);
    }
    out().update_status(MirrorStatus::mirroring);
    return true;
}

}  // namespace brevanta
