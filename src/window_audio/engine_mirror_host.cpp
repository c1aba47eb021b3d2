#include "window_audio/engine_mirror_host.h"

#include "common/stdout_lines.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

namespace brevanta {

namespace {

// The answer of the expected kind, or the engine's refusal as an AudioError; any other answer is
// a broken engine.
template <typename T>
T expect(wire::EngineMessage&& message) {
    if (T* answer = std::get_if<T>(&message)) return std::move(*answer);
    if (const wire::Failed* failed = std::get_if<wire::Failed>(&message)) throw AudioError(failed->text);
    throw EngineFailure("the audio engine gave an answer of the wrong kind");
}

}  // namespace

EngineMirrorHost::EngineMirrorHost(Settings settings) : settings_(std::move(settings)) {
    // A failure is reported where the list is wanted.
    (void)begin_listing();
    unclaimed_ = engine_ != nullptr;
}

EngineMirrorHost::~EngineMirrorHost() = default;  // the engine ends with its client

long EngineMirrorHost::engine_pid() const {
    if (engine_) return engine_->pid();
    return lister_ ? lister_->pid() : 0;
}

std::unique_ptr<EngineClient> EngineMirrorHost::start_engine() {
    try {
        // What an engine says as it starts (the JACK library it took, say) is said again only when
        // the engine before it said otherwise: every listing and every try starts one.
        auto client = std::make_unique<EngineClient>(
            EngineProcess::start(settings_.path),
            [this](const std::string& line, bool starting) {
                if (starting && std::find(start_lines_said_.begin(), start_lines_said_.end(), line) !=
                                    start_lines_said_.end()) {
                    return;
                }
                if (starting) start_lines_said_.push_back(line);
                print_line(line);
            },
            settings_.limits);
        ++generation_;
        start_failure_.clear();
        return client;
    } catch (const std::exception& e) {
        start_failure_ = e.what();
        list_failure_ = e.what();
        throw AudioError(e.what());
    }
}

EngineClient& EngineMirrorHost::engine() {
    if (!engine_) engine_ = start_engine();
    return *engine_;
}

void EngineMirrorHost::end_engine(const std::string& why) { end_engine(engine_, why); }

void EngineMirrorHost::forget_list() {
    list_.reset();
    listed_by_ = nullptr;
}

void EngineMirrorHost::end_engine(std::unique_ptr<EngineClient>& slot, const std::string& why) {
    if (!slot) return;
    const std::string said = why.empty() ? slot->failure() : why;
    // An engine that ends as the one before it did, with none working in between, says nothing
    // new (a wait's fresh engines that all fail the same way).
    if (!said.empty() && said != said_ended_) print_line("Audio engine " + std::to_string(slot->pid()) + " ended: " + said);
    if (!said.empty()) said_ended_ = said;
    if (slot->speaks_other_protocol()) other_version_ = slot->other_protocol();
    if (listed_by_ == slot.get()) {
        listed_by_ = nullptr;
        if (!said.empty()) {
            list_.reset();
            list_failure_ = said;
        }
    }
    if (&slot == &engine_) running_ = false;
    slot.reset();  // kills it; it is reaped without waiting
}

template <typename T, typename Get>
T EngineMirrorHost::answer(std::unique_ptr<EngineClient>& slot, const Get& get) {
    try {
        return expect<T>(get());
    } catch (const EngineFailure& e) {
        end_engine(slot, e.what());
        throw AudioError(e.what());
    }
}

template <typename T>
T EngineMirrorHost::ask(const wire::Request& request, std::chrono::milliseconds timeout) {
    // A request never starts an engine: that is for a listing, a choice or a renewal to do.
    if (!engine_) throw AudioError(list_failure_.empty() ? "no audio engine runs" : list_failure_);
    ++requests_;
    return answer<T>(engine_, [&] { return engine_->ask(request, timeout); });
}

void EngineMirrorHost::send(EngineClient& client, const wire::Request& request, std::chrono::milliseconds timeout) {
    ++requests_;
    client.send(request, timeout);
}

bool EngineMirrorHost::begin_listing() {
    forget_list();
    try {
        EngineClient& client = engine();
        if (client.awaiting_answer()) return true;
        send(client, wire::ListRequest{}, settings_.list_timeout);
        return true;
    } catch (const EngineFailure& e) {
        end_engine(e.what());
    } catch (const AudioError&) {
        // No engine could be started (start_failure_ says why).
    }
    return false;
}

SourceListing EngineMirrorHost::list_sources() {
    // The entries asked for at construction are the first listing's: they were asked for as the
    // program started.
    const bool claimed = std::exchange(unclaimed_, false) && engine_ && !running_;
    // Beside a running mirror a listing engine of its own; otherwise in place of the idle one.
    std::unique_ptr<EngineClient>& slot = running_ ? lister_ : engine_;
    SourceListing listing;
    try {
        if (!claimed) {
            forget_list();
            end_engine(lister_, "");
            if (!running_) end_engine(engine_, "");
            slot = start_engine();
        }
        if (!list_ || listed_by_ != slot.get()) {
            try {
                if (!slot->awaiting_answer()) send(*slot, wire::ListRequest{}, settings_.list_timeout);
            } catch (const EngineFailure& e) {
                end_engine(slot, e.what());
                throw AudioError(e.what());
            }
            list_ = answer<wire::SourceList>(slot, [&] { return slot->finish(); }).listing;
            listed(slot);
        }
        listing = *list_;
    } catch (const std::exception& e) {
        // No entries, and no other try now: the next listing makes another engine.
        forget_list();
        list_failure_ = e.what();
        listing = SourceListing{{}, list_failure_};
    }
    // An engine made only to list is of no more use once its entries are taken.
    end_listing();
    return listing;
}

void EngineMirrorHost::end_listing() {
    end_engine(lister_, "");
    // An idle engine is of no more use once its list is taken: every listing and every choice
    // starts one of its own, and one kept would keep its library's clients running.
    if (!running_) end_engine(engine_, "");
}

std::optional<SourceListing> EngineMirrorHost::listing_done() {
    if (list_ && listed_by_ == engine_.get() && engine_) return *list_;
    if (!engine_ || !engine_->awaiting_answer()) {
        return SourceListing{{}, list_failure_.empty() ? "no audio engine runs" : list_failure_};
    }
    try {
        std::optional<wire::EngineMessage> got = engine_->answer();
        if (!got) return std::nullopt;
        list_ = expect<wire::SourceList>(std::move(*got)).listing;
        listed(engine_);
        return *list_;
    } catch (const EngineFailure& e) {
        end_engine(e.what());
        list_failure_ = e.what();  // what the listing says until the next one
    } catch (const AudioError& e) {
        list_failure_ = e.what();  // not an answer a list can be
    }
    return SourceListing{{}, list_failure_};
}

void EngineMirrorHost::listed(std::unique_ptr<EngineClient>& slot) {
    listed_by_ = slot.get();
    answered(slot);
    if (on_listed_) on_listed_(slot->pid());
}

void EngineMirrorHost::answered(std::unique_ptr<EngineClient>& slot) {
    other_version_.reset();  // an engine of our own protocol answered
    said_ended_.clear();
    // What the next engine says as it starts is news when it is not what this one said.
    start_lines_said_ = slot->start_lines();
}

EngineClient& EngineMirrorHost::engine_for_choice(bool claimed) {
    // Opened where it was resolved, in an engine that has seen every change made until now: the
    // one that listed for this open (renewed for a try, or started with the host), else a fresh
    // one.
    if (engine_ && !running_ && (claimed || listed_by_ == engine_.get())) {
        if (!engine_->awaiting_answer()) return *engine_;
        // Its entries are still on their way: taken first, one request at a time.
        try {
            list_ = answer<wire::SourceList>(engine_, [&] { return engine_->finish(); }).listing;
            listed(engine_);
            return *engine_;
        } catch (const AudioError&) {
            // Ended if it failed; a fresh one takes its place.
        }
    }
    end_engine(lister_, "");
    end_engine(engine_, "");
    forget_list();
    engine_ = start_engine();
    return *engine_;
}

MirrorChoice EngineMirrorHost::open(const std::string& label, const WatchSettings& watch) {
    const bool claimed = std::exchange(unclaimed_, false);
    wire::OpenLabelRequest request;
    request.label = label;
    request.tick_ms = static_cast<uint32_t>(watch.tick.count());
    request.stall_ms = static_cast<uint32_t>(watch.stall.count());
    request.first_block_ms = static_cast<uint32_t>(watch.first_block.count());
    const auto failed = [](const std::string& why) { return MirrorChoice{ChoiceResult::failed, std::nullopt, why}; };
    if (!wire::well_formed(request)) {
        return failed("no stream can be watched with these settings (a tick of " + std::to_string(request.tick_ms) +
                      " ms, a stall of " + std::to_string(request.stall_ms) + " ms)");
    }
    wire::EngineMessage got;
    try {
        EngineClient& client = engine_for_choice(claimed);
        ++requests_;
        // A loss the engine reports from here on is this stream's: its watch starts before the
        // engine answers, so the loss may come before the answer or with it, and is kept for
        // lost().
        got = client.ask(request, settings_.open_timeout);
    } catch (const EngineFailure& e) {
        end_engine(e.what());
        return failed(e.what());
    } catch (const AudioError& e) {
        return failed(e.what());  // no engine could be started
    }
    answered(engine_);
    if (const wire::Failed* refused = std::get_if<wire::Failed>(&got)) {
        // A query of the engine's library failed as it resolved the label.
        end_engine("");
        throw AudioError(refused->text);
    }
    const wire::Chosen* chosen = std::get_if<wire::Chosen>(&got);
    if (!chosen) {
        const std::string why = "the audio engine gave an answer of the wrong kind";
        end_engine(why);
        return failed(why);
    }
    if (chosen->choice.result != ChoiceResult::opened) {
        end_engine("");  // of no more use: the next choice or try has a fresh one
        return chosen->choice;
    }
    running_ = true;
    engine_->watch_deadline(answer_deadline(watch.tick));
    said_ended_.clear();
    return chosen->choice;
}

std::string EngineMirrorHost::stop(std::chrono::milliseconds timeout) {
    if (!running_) return {};
    running_ = false;
    try {
        if (engine_) engine_->watch_deadline(std::nullopt);  // the stop has a deadline of its own
        const std::string failure = ask<wire::Stopped>(wire::StopRequest{}, timeout).failure;
        // A stream whose stop failed is left unclosed, and the library may still call into it:
        // its engine goes with it; so does one whose stream stopped, which has nothing left to
        // do (the next choice or try has a fresh one).
        end_engine(failure.empty() ? std::string() : "its stream did not stop: " + failure);
        return failure;
    } catch (const std::exception& e) {
        // The engine did not stop it in time (or at all): it goes, and the stream with it.
        end_engine(e.what());
        return std::string(e.what()) + "; the stream was abandoned with its audio engine";
    }
}

void EngineMirrorHost::poll() {
    if (engine_) engine_->pump();
}

std::optional<MirrorLoss> EngineMirrorHost::lost() {
    if (!running_ || !engine_) return std::nullopt;
    engine_->pump();
    if (std::optional<wire::Lost> lost = engine_->take_lost()) return MirrorLoss{lost->reason, lost->speaker_went};
    const std::string failure = engine_->failure();
    if (failure.empty()) return std::nullopt;
    return MirrorLoss{failure};
}

std::optional<std::chrono::steady_clock::time_point> EngineMirrorHost::next_due() const {
    if (!engine_) return std::nullopt;
    // A notice already read (with an answer, say) is due at once: nothing more may come to read.
    if (running_ && engine_->has_notice()) return std::chrono::steady_clock::now();
    return engine_->next_deadline();
}

bool EngineMirrorHost::default_speaker_changed() {
    if (!engine_) return false;
    engine_->pump();
    return engine_->take_default_speaker_changed();
}

void EngineMirrorHost::drop(std::chrono::milliseconds) {
    // The engine goes with the stream: its library may never return from a stop.
    running_ = false;
    end_engine("its mirror was lost");
}

std::string EngineMirrorHost::lasting_failure() {
    if (!start_failure_.empty()) {
        std::string text = start_failure_;
        if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    }
    if (other_version_) {
        return "The audio engine beside Brevanta is of another version than the window: restart Brevanta after "
               "an update. (the engine speaks protocol " +
               std::to_string(*other_version_) + ", the window " + std::to_string(wire::kProtocol) + ")";
    }
    return {};
}

bool EngineMirrorHost::renew() {
    unclaimed_ = false;
    end_engine(lister_, "");
    end_engine(engine_, "");  // said only when it had failed
    // The list goes with the engine that made it: the fresh one is asked for its own.
    forget_list();
    try {
        engine_ = start_engine();
    } catch (const AudioError&) {
        // An engine that cannot be started is tried again by the list's request, which says why.
    }
    return begin_listing();
}

}  // namespace brevanta
