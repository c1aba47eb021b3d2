#include "engine_channel/engine_mirror_host.h"

#include "common/stdout_lines.h"

#include <stdexcept>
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
    try {
        begin_listing();
    } catch (const std::exception&) {
        // Reported where the list is wanted.
    }
}

EngineMirrorHost::~EngineMirrorHost() = default;  // the engine ends with its client

long EngineMirrorHost::engine_pid() const { return engine_ ? engine_->pid() : 0; }

EngineClient& EngineMirrorHost::engine() {
    if (engine_) return *engine_;
    try {
        engine_ = std::make_unique<EngineClient>(
            EngineProcess::start(settings_.path), [](const std::string& line) { print_line(line); }, settings_.limits);
        ++generation_;
        start_failure_.clear();
    } catch (const std::exception& e) {
        start_failure_ = e.what();
        throw AudioError(e.what());
    }
    return *engine_;
}

void EngineMirrorHost::end_engine(const std::string& why) {
    if (!engine_) return;
    print_line("Audio engine " + std::to_string(engine_->pid()) + " ended: " + why);
    if (engine_->speaks_other_protocol()) other_version_ = true;
    engine_.reset();  // kills it; it is reaped without waiting
    list_.reset();
    running_ = false;
}

template <typename T, typename Get>
T EngineMirrorHost::answer(const Get& get) {
    try {
        return expect<T>(get());
    } catch (const EngineFailure& e) {
        end_engine(e.what());
        throw AudioError(e.what());
    }
}

template <typename T>
T EngineMirrorHost::ask(const wire::Request& request, std::chrono::milliseconds timeout) {
    return answer<T>([&] { return engine().ask(request, timeout); });
}

bool EngineMirrorHost::begin_listing() {
    list_.reset();
    try {
        EngineClient& client = engine();
        if (client.awaiting_answer()) return true;
        client.send(wire::ListRequest{}, settings_.list_timeout);
        return true;
    } catch (const EngineFailure& e) {
        end_engine(e.what());
    } catch (const AudioError&) {
        // No engine could be started (start_failure_ says why).
    }
    return false;
}

bool EngineMirrorHost::listing_done() {
    if (list_ || !engine_ || !engine_->awaiting_answer()) return true;
    try {
        std::optional<wire::EngineMessage> got = engine_->answer();
        if (!got) return false;
        list_ = expect<wire::DeviceList>(std::move(*got));
        other_version_ = false;
    } catch (const EngineFailure& e) {
        end_engine(e.what());
    } catch (const AudioError&) {
        // Not an answer a list can be: list() asks again.
    }
    return true;
}

const wire::DeviceList& EngineMirrorHost::list() {
    if (list_) return *list_;
    // A list asked for in advance (at construction, or by begin_listing) is waited for here.
    if (engine_ && engine_->awaiting_answer()) {
        list_ = answer<wire::DeviceList>([&] { return engine_->finish(); });
    } else {
        list_ = ask<wire::DeviceList>(wire::ListRequest{}, settings_.list_timeout);
    }
    return *list_;
}

int EngineMirrorHost::device_count() {
    const wire::DeviceList& l = list();
    if (l.count < 0) throw AudioError(l.error);
    return l.count;
}

DeviceInfo EngineMirrorHost::device_info(int index) {
    const wire::DeviceList& l = list();
    if (index < 0 || index >= l.count) throw AudioError("Invalid device");
    if (static_cast<size_t>(index) >= l.devices.size()) throw AudioError(l.error);
    return l.devices[static_cast<size_t>(index)];
}

HostApiInfo EngineMirrorHost::host_api_info(int hostapi) {
    for (const wire::HostApiEntry& entry : list().host_apis) {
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
    return ask<wire::Checked>(request, settings_.list_timeout).supported;
}

bool EngineMirrorHost::input_supported(const StreamSide& input, double sample_rate) {
    return check(true, input, sample_rate);
}

bool EngineMirrorHost::output_supported(const StreamSide& output, double sample_rate) {
    return check(false, output, sample_rate);
}

std::unique_ptr<AudioStream> EngineMirrorHost::open_duplex(const StreamSide&, const StreamSide&, double,
                                                          MirrorCallback&) {
    // The stream and its callback live in the engine: start() opens them there.
    throw AudioError("streams are opened inside the audio engine");
}

void EngineMirrorHost::start(const MirrorPlan& plan, const MirrorWatch::Settings& watch) {
    wire::OpenRequest request;
    request.input = plan.input;
    request.output = plan.output;
    request.sample_rate = plan.sample_rate;
    request.tick_ms = static_cast<uint32_t>(watch.tick.count());
    request.stall_ms = static_cast<uint32_t>(watch.limits.stall.count());
    request.first_block_ms = static_cast<uint32_t>(watch.limits.first_block.count());
    if (!wire::well_formed(request)) {
        throw AudioError("no stream can have these settings (" + std::to_string(plan.input.channels) + " -> " +
                         std::to_string(plan.output.channels) + " channels at " +
                         std::to_string(static_cast<long long>(plan.sample_rate)) +
                         " Hz)");
    }
    (void)ask<wire::Opened>(request, settings_.open_timeout);
    // A loss the engine found on an earlier stream is not this one's.
    (void)engine_->take_lost();
    running_ = true;
}

std::string EngineMirrorHost::stop(std::chrono::milliseconds timeout) {
    if (!running_) return {};
    running_ = false;
    try {
        const std::string failure = ask<wire::Stopped>(wire::StopRequest{}, timeout).failure;
        // A stream whose stop failed is left unclosed, and the library may still call into it:
        // its engine goes with it.
        if (!failure.empty()) end_engine("its stream did not stop: " + failure);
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

std::optional<std::string> EngineMirrorHost::lost() {
    if (!running_ || !engine_) return std::nullopt;
    engine_->pump();
    if (std::optional<std::string> reason = engine_->take_lost()) return reason;
    const std::string failure = engine_->failure();
    if (failure.empty()) return std::nullopt;
    return failure;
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

std::string EngineMirrorHost::failure() {
    // An engine that could not be started is tried again by the next request, which says why.
    if (!engine_) return {};
    engine_->pump();
    return engine_->failure();
}

std::string EngineMirrorHost::lasting_failure() {
    if (!start_failure_.empty()) {
        std::string text = start_failure_;
        if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    }
    if (other_version_) {
        return "The audio engine beside Brevanta is of another version than the window: restart Brevanta after "
               "an update.";
    }
    return {};
}

void EngineMirrorHost::renew() {
    end_engine("a fresh engine was asked for");
    try {
        (void)engine();
    } catch (const AudioError&) {
        // An engine that cannot be started is tried again by the next request, which says why.
    }
}

}  // namespace brevanta
