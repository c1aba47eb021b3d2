// The audio engine: the one process of the program that calls the audio library. The window's
// process starts it from beside its own executable and talks to it over its standard input and
// output (engine_channel/wire.h); it ends when that channel ends, and with the window's process.
#include "audio/portaudio_library.h"
#include "common/com_apartment.h"
#include "engine/engine_endpoint.h"
#include "engine/engine_server.h"
#include "engine_channel/wire.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Leaves at once: tearing the audio library down can block for ever when its server is gone,
// and the system releases the devices of an ended process.
[[noreturn]] void leave(int status) {
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main() {
    using namespace brevanta;
    std::optional<EngineEndpoint> channel = EngineEndpoint::take_standard_streams();
    if (!channel) {
        std::fputs("bv-engine is Brevanta's audio engine: Brevanta starts it, it is not started by hand.\n", stderr);
        return 2;
    }
    const auto send = [&channel](const wire::EngineMessage& message) {
        if (!channel->write(wire::frame(message))) leave(0);  // the window's process has gone
    };
    send(wire::Hello{});
    // The library starts at once, before the first request.
    start_portaudio();
    std::thread([&send] {
        for (;;) {
            send(wire::Heartbeat{});
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }).detach();

    ComApartment com;  // this thread lists, checks, opens and stops
    EngineServer server(portaudio_library(), send);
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
                release_listing_caches();
            }
        }
        if (frames.broken()) leave(3);
    }
}
