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
    return ask<T>(engine_, request, timeout);
}

template <typename T>
T EngineMirrorHost::ask(std::unique_ptr<EngineClient>& slot, const wire::Request& request,
                        std::chrono::milliseconds timeout) {
    // A request never starts an engine: that is for a renewal or a fresh listing to do.
    if (!slot) throw AudioError(list_failure_.empty() ? "no audio engine runs" : list_failure_);
    ++requests_;
    return answer<T>(slot, [&] { return slot->ask(request, timeout); });
}

void EngineMirrorHost::send(EngineClient& client, const wire::Request& request, std::chrono::milliseconds timeout) {
    ++requests_;
    client.send(request, timeout);
}

bool EngineMirrorHost::begin_listing() {
    list_.reset();
    listed_by_ = nullptr;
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

bool EngineMirrorHost::list_afresh() {
    // The list asked for at construction is the first listing's: it was asked for as the
    // program started.
    const bool claimed = std::exchange(unclaimed_, false) && engine_ && !running_;
    // Beside a running mirror a listing engine of its own; otherwise in place of the idle one.
    std::unique_ptr<EngineClient>& slot = running_ ? lister_ : engine_;
    try {
        if (!claimed) {
            list_.reset();
            listed_by_ = nullptr;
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
            list_ = answer<wire::DeviceList>(slot, [&] { return slot->finish(); });
            listed(slot);
        }
        return true;
    } catch (const std::exception& e) {
        // No list, and no other try now: library() says why until the next listing.
        list_.reset();
        listed_by_ = nullptr;
        list_failure_ = e.what();
        return false;
    }
}

void EngineMirrorHost::end_listing() {
    end_engine(lister_, "");
    // An idle engine is of no more use once its list is taken: every listing and every choice
    // starts one of its own, and one kept would keep its library's clients running.
    if (!running_) end_engine(engine_, "");
}

bool EngineMirrorHost::listing_done() {
    if (list_ || !engine_ || !engine_->awaiting_answer()) return true;
    try {
        std::optional<wire::EngineMessage> got = engine_->answer();
        if (!got) return false;
        list_ = expect<wire::DeviceList>(std::move(*got));
        listed(engine_);
    } catch (const EngineFailure& e) {
        end_engine(e.what());
        list_failure_ = e.what();  // what the library says until the next listing
    } catch (const AudioError&) {
        // Not an answer a list can be: list() asks again.
    }
    return true;
}

const wire::DeviceList& EngineMirrorHost::list() {
    if (list_) return *list_;
    // A list asked for in advance (at construction, or by begin_listing) is waited for here.
    if (engine_ && engine_->awaiting_answer()) {
        list_ = answer<wire::DeviceList>(engine_, [&] { return engine_->finish(); });
        listed(engine_);
        return *list_;
    }
    // An engine renewed without a listing is asked now. A running mirror's engine is not asked,
    // and no engine is started here: a listing (list_afresh) or a renewal does that.
    if (engine_ && !running_) {
        list_ = ask<wire::DeviceList>(engine_, wire::ListRequest{}, settings_.list_timeout);
        listed(engine_);
        return *list_;
    }
    throw AudioError(list_failure_.empty() ? "no audio engine runs" : list_failure_);
}

void EngineMirrorHost::listed(std::unique_ptr<EngineClient>& slot) {
    listed_by_ = slot.get();
    other_version_.reset();  // an engine of our own protocol answered
    said_ended_.clear();
    // What the next engine says as it starts is news when it is not what this one said.
    start_lines_said_ = slot->start_lines();
}

std::unique_ptr<EngineClient>& EngineMirrorHost::lister() {
    if (listed_by_ && listed_by_ == lister_.get()) return lister_;
    if (listed_by_ && listed_by_ == engine_.get()) return engine_;
    throw AudioError("the audio engine that listed the devices has ended");
}

int EngineMirrorHost::Catalogue::device_count() {
    const wire::DeviceList& l = host_.list();
    if (l.count < 0) throw AudioError(l.error);
    return l.count;
}

DeviceInfo EngineMirrorHost::Catalogue::device_info(int index) {
    const wire::DeviceList& l = host_.list();
    if (index < 0 || index >= l.count) throw AudioError("Invalid device");
    if (static_cast<size_t>(index) >= l.devices.size()) throw AudioError(l.error);
    return l.devices[static_cast<size_t>(index)];
}

HostApiInfo EngineMirrorHost::Catalogue::host_api_info(int hostapi) {
    for (const wire::HostApiEntry& entry : host_.list().host_apis) {
        if (entry.index != hostapi) continue;
        if (!entry.info) throw AudioError(entry.error);
        return *entry.info;
    }
    throw AudioError("Invalid host API");
}

bool EngineMirrorHost::check(bool input, const StreamSide& side, double sample_rate) {
    const wire::CheckRequest request{input, side, sample_rate};
    // Settings no stream can have (an odd device record: no channels, a negative rate) are
    // refused here, as the library would refuse them: the engine takes only what its protocol
    // allows, and ends on anything else.
    if (!wire::well_formed(request)) return false;
    return ask<wire::Checked>(lister(), request, settings_.list_timeout).supported;
}

std::vector<bool> EngineMirrorHost::Catalogue::formats_supported(const std::vector<FormatCheck>& checks) {
    // Every check in one request; those no stream can have are refused here, as check() does.
    std::vector<bool> out(checks.size(), false);
    wire::CheckAllRequest request;
    std::vector<size_t> asked;
    for (size_t i = 0; i < checks.size(); ++i) {
        const FormatCheck& c = checks[i];
        if (!wire::well_formed(wire::CheckRequest{c.input, c.side, c.sample_rate})) continue;
        request.checks.push_back(c);
        asked.push_back(i);
    }
    if (asked.empty()) return out;
    std::unique_ptr<EngineClient>& slot = host_.lister();
    const std::vector<bool> answers =
        host_.ask<wire::CheckedAll>(slot, request, host_.settings_.list_timeout).supported;
    if (answers.size() != asked.size()) {
        const std::string why = "the audio engine gave an answer of the wrong kind";
        host_.end_engine(slot, why);
        throw AudioError(why);
    }
    for (size_t k = 0; k < asked.size(); ++k) out[asked[k]] = answers[k];
    return out;
}

bool EngineMirrorHost::Catalogue::input_supported(const StreamSide& input, double sample_rate) {
    return host_.check(true, input, sample_rate);
}

bool EngineMirrorHost::Catalogue::output_supported(const StreamSide& output, double sample_rate) {
    return host_.check(false, output, sample_rate);
}

void EngineMirrorHost::start(const MirrorPlan& plan, const WatchSettings& watch) {
    wire::OpenRequest request;
    request.input = plan.input;
    request.output = plan.output;
    request.sample_rate = plan.sample_rate;
    request.tick_ms = static_cast<uint32_t>(watch.tick.count());
    request.stall_ms = static_cast<uint32_t>(watch.stall.count());
    request.first_block_ms = static_cast<uint32_t>(watch.first_block.count());
    if (!wire::well_formed(request)) {
        throw AudioError("no stream can have these settings (" + std::to_string(plan.input.channels) + " -> " +
                         std::to_string(plan.output.channels) + " channels at " +
                         std::to_string(static_cast<long long>(plan.sample_rate)) +
                         " Hz)");
    }
    // Opened where the plan's devices were listed: indexes are an engine's own.
    if (!engine_ || listed_by_ != engine_.get()) throw AudioError("the audio engine that listed the devices has ended");
    unclaimed_ = false;
    // A loss the engine reports from here on is this stream's: its watch starts before the engine
    // answers, so the loss may come before the answer or with it, and is kept for lost().
    (void)ask<wire::Opened>(request, settings_.open_timeout);
    running_ = true;
    engine_->watch_deadline(answer_deadline(watch.tick));
    said_ended_.clear();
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
    list_.reset();
    listed_by_ = nullptr;
    try {
        engine_ = start_engine();
    } catch (const AudioError&) {
        // An engine that cannot be started is tried again by the list's request, which says why.
    }
    return begin_listing();
}

}  // namespace brevanta
