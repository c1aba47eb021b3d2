#include "engine/engine_server.h"

#include "engine/mirror_devices.h"
#include "engine/stream_loss.h"
#include "common/watch_settings.h"

#include <set>
#include <type_traits>
#include <variant>

namespace brevanta {

EngineServer::~EngineServer() {
    if (mirror_) (void)stop();
}

wire::DeviceList EngineServer::list() {
    wire::DeviceList out;
    try {
        out.count = library_.device_count();
    } catch (const std::exception& e) {
        out.count = -1;
        out.error = e.what();
        return out;
    }
    if (out.count > static_cast<int>(wire::kMaxDevices)) out.count = static_cast<int>(wire::kMaxDevices);
    std::set<int> host_apis;
    for (int i = 0; i < out.count; ++i) {
        try {
            out.devices.push_back(library_.device_info(i));
            host_apis.insert(out.devices.back().hostapi);
        } catch (const std::exception& e) {
            out.error = e.what();
            break;
        }
    }
    for (const int h : host_apis) {
        wire::HostApiEntry entry;
        entry.index = h;
        try {
            entry.info = library_.host_api_info(h);
        } catch (const std::exception& e) {
            entry.error = e.what();
        }
        if (h >= 0) out.host_apis.push_back(std::move(entry));
    }
    return out;
}

wire::EngineMessage EngineServer::open(const wire::OpenRequest& request) {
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
    MirrorWatch::Settings watch;
    watch.tick = std::chrono::milliseconds(request.tick_ms);
    watch.limits.stall = std::chrono::milliseconds(request.stall_ms);
    watch.limits.first_block = std::chrono::milliseconds(request.first_block_ms);
    const MirrorDevices devices = mirror_devices(library_, request.input, request.output);
    try {
        // The watch's thread reports the loss, with the stream opened here, which begin_close
        // stops only after that thread has ended.
        std::unique_ptr<RunningMirror> opened = open_mirror(
            library_, request.input, request.output, request.sample_rate, watch,
            [this, names = devices.names](const LostStream& lost, AudioStream& stream) {
                notify_(wire::Lost{describe_loss(lost, !stream.active(), names), speaker_went(lost)});
            },
            [this](std::string_view line) { notify_(wire::Line{std::string(line)}); },
            [this, ahead = answer_deadline(watch.tick)] {
                if (on_tick_) on_tick_(ahead);
            });
        std::lock_guard hold(mirror_mutex_);
        mirror_ = std::move(opened);
    } catch (const std::exception& e) {
        return wire::Failed{e.what()};
    }
    if (watch_jack_) {
        // What it finds is looked at by the loss watch at once, not on its next tick.
        jack_watch_ = std::make_unique<JackWatch>(devices, *mirror_->state, [this] { nudge(); });
        if (!jack_watch_->failure().empty()) notify_(wire::Line{"Not watching the JACK server: " + jack_watch_->failure()});
    }
    return wire::Opened{};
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
                return list();
            } else if constexpr (std::is_same_v<T, wire::CheckRequest>) {
                try {
                    return wire::Checked{r.input ? library_.input_supported(r.side, r.sample_rate)
                                                 : library_.output_supported(r.side, r.sample_rate)};
                } catch (const std::exception& e) {
                    return wire::Failed{e.what()};
                }
            } else if constexpr (std::is_same_v<T, wire::CheckAllRequest>) {
                try {
                    return wire::CheckedAll{library_.formats_supported(r.checks)};
                } catch (const std::exception& e) {
                    return wire::Failed{e.what()};
                }
            } else if constexpr (std::is_same_v<T, wire::OpenRequest>) {
                return open(r);
            } else {
                return stop();
            }
        },
        request);
}

}  // namespace brevanta
