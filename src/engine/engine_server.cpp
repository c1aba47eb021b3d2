#include "engine/engine_server.h"

#include "engine/mirror_choice.h"
#include "engine/mirror_devices.h"
#include "engine/source_list.h"
#include "engine/stream_loss.h"
#include "common/watch_settings.h"

#include <type_traits>
#include <variant>

namespace brevanta {

EngineServer::~EngineServer() {
    if (mirror_) (void)stop();
}

wire::EngineMessage EngineServer::open(const wire::OpenLabelRequest& request) {
    // One mirror at a time: the window stops the last before it opens the next.
    if (mirror_) {
        const wire::EngineMessage stopped = stop();
        if (const auto* s = std::get_if<wire::Stopped>(&stopped); s && !s->failure.empty()) {
            return wire::Failed{"the previous stream did not stop: " + s->failure};
        }
    }
    if (closing_.valid() && closing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return wire::Failed{"the audio library has not returned from stopping the previous stream"};
    }
    // Resolved here, in the library that opens it: indexes are this library's own.
    ResolvedChoice resolved;
    try {
        resolved = resolve_choice(library_, request.label);
    } catch (const std::exception& e) {
        return wire::Failed{e.what()};
    }
    MirrorChoice choice = std::move(resolved.choice);
    if (resolved.plan) {
        if (std::string failure = open_plan(*resolved.plan, request); !failure.empty()) choice.failed_to_open(failure);
    }
    return wire::Chosen{std::move(choice)};
}

std::string EngineServer::open_plan(const MirrorPlan& plan, const wire::OpenLabelRequest& request) {
    // The library is not asked for what no stream can have.
    if (!plan.unopenable.empty()) return plan.unopenable;
    MirrorWatch::Settings watch;
    watch.tick = std::chrono::milliseconds(request.tick_ms);
    watch.limits.stall = std::chrono::milliseconds(request.stall_ms);
    watch.limits.first_block = std::chrono::milliseconds(request.first_block_ms);
    const MirrorDevices devices = mirror_devices(library_, plan.input, plan.output);
    std::unique_ptr<RunningMirror> opened;
    try {
        // The watch's thread reports the loss, with the stream opened here, which begin_close stops
        // only after that thread has ended.
        opened = open_mirror(
            library_, plan.input, plan.output, plan.sample_rate, watch,
            [this, names = devices.names](const LostStream& lost, AudioStream& stream) {
                notify_(wire::Lost{describe_loss(lost, !stream.active(), names), speaker_went(lost)});
            },
            [this](std::string_view line) { notify_(wire::Line{std::string(line)}); },
            [this, ahead = answer_deadline(watch.tick)] {
                if (on_tick_) on_tick_(ahead);
            });
    } catch (const std::exception& e) {
        return e.what();
    }
    {
        std::lock_guard hold(mirror_mutex_);
        mirror_ = std::move(opened);
    }
    if (watch_jack_) {
        // What it finds is looked at by the loss watch at once, not on its next tick.
        jack_watch_ = std::make_unique<JackWatch>(devices, *mirror_->state, [this] { nudge(); });
        if (!jack_watch_->failure().empty()) notify_(wire::Line{"Not watching the JACK server: " + jack_watch_->failure()});
    }
    return {};
}

wire::EngineMessage EngineServer::stop() {
    if (!mirror_) return wire::Stopped{};
    jack_watch_.reset();  // before the stream and the stream state it tells go
    std::unique_ptr<RunningMirror> closing;
    {
        std::lock_guard hold(mirror_mutex_);
        closing = std::move(mirror_);
    }
    closing_ = begin_close(std::move(closing));
    return wire::Stopped{await_close(closing_, stop_timeout_)};
}

void EngineServer::nudge() {
    std::lock_guard hold(mirror_mutex_);
    if (mirror_ && mirror_->watch) mirror_->watch->nudge();
}

wire::EngineMessage EngineServer::serve(const wire::Request& request) {
    return std::visit(
        [&](const auto& r) -> wire::EngineMessage {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, wire::ListRequest>) {
                // The scan and its format checks run here, against this library.
                return wire::SourceList{list_sources(library_)};
            } else if constexpr (std::is_same_v<T, wire::OpenLabelRequest>) {
                return open(r);
            } else {
                return stop();
            }
        },
        request);
}

}  // namespace brevanta
