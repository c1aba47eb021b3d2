#include "engine/engine_loop.h"

#include "common/com_apartment.h"
#include "engine/engine_endpoint.h"
#include "engine/engine_server.h"
#include "common/wire.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <variant>

namespace brevanta {

namespace {

// Leaves at once: tearing the audio library down can block for ever when its server is gone,
// and the system releases the devices of an ended process.
[[noreturn]] void leave(int status) {
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int run_engine(AudioLibrary& library, const std::function<void()>& start,
               const std::function<void()>& after_first_list, bool watch_jack,
               const WatchDefaultSpeaker& watch_default_speaker, const std::string& start_line) {
    std::optional<EngineEndpoint> channel = EngineEndpoint::take_standard_streams();
    if (!channel) {
        std::fputs("bv-engine is Brevanta's audio engine: Brevanta starts it, it is not started by hand.\n", stderr);
        return 2;
    }
    const auto send = [&channel](const wire::EngineMessage& message) {
        if (!channel->write(wire::frame(message))) leave(0);  // the window's process has gone
    };
    send(wire::Hello{});
    if (!start_line.empty()) send(wire::Line{start_line});
    ComApartment com;  // this thread lists, checks, opens and stops
    // Nothing of the engine's wakes by itself but a running mirror's watch: on each tick it pushes
    // the window's deadline for this engine further (the window takes an engine whose mirror runs
    // and that lets it pass for hung; nothing is sent, so the window sleeps), and says that the
    // system's default speaker changed, when it did. Set on a thread of the system's when the
    // default changes, which also has the watch tick at once. Watched before the library starts,
    // so that no change after the default it sees is missed.
    std::atomic<bool> speaker_changed{false};
    EngineServer server(library, send);
    server.set_watch_jack(watch_jack);
    server.set_on_tick([&send, &speaker_changed, &channel](std::chrono::milliseconds deadline_ahead) {
        channel->keep_alive(deadline_ahead);
        if (speaker_changed.exchange(false)) send(wire::DefaultSpeakerChanged{});
    });
    if (watch_default_speaker) {
        const std::string failure = watch_default_speaker([&speaker_changed, &server] {
            speaker_changed.store(true);
            server.nudge();
        });
        if (!failure.empty()) send(wire::Line{"Not following the default speaker: " + failure});
    }
    if (start) start();
    wire::FrameReader frames;
    bool listed = false;
    std::string bytes;
    for (;;) {
        bytes.clear();
        if (!channel->read(bytes)) leave(0);  // the window's process has gone or let us go
        frames.feed(bytes);
        while (std::optional<std::string> body = frames.next()) {
            const std::optional<wire::Request> request = wire::parse_request(*body);
            // Nothing but the window speaks on this channel: anything else is the end of it.
            if (!request) leave(3);
            send(server.serve(*request));
            if (!listed && std::holds_alternative<wire::ListRequest>(*request)) {
                listed = true;
                if (after_first_list) after_first_list();
            }
        }
        if (frames.broken()) leave(3);
    }
}

}  // namespace brevanta
