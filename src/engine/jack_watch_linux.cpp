// The JACK server's own notices about clients and ports that go away, for a mirror on
// PortAudio's JACK host API (jack_watch.h).
#include "engine/jack_watch.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace brevanta {

namespace {

constexpr const char* kJackHostApi = "JACK Audio Connection Kit";

// The first `count` audio ports of client `device` with `flags` (JackPortIsOutput for a
// recording end, JackPortIsInput for a speaker): the ports PortAudio links the stream to, in
// the order it takes them (jack_get_ports over "<device>:").
std::vector<std::string> linked_ports(jack_client_t* client, const std::string& device, unsigned long flags,
                                      int count) {
    std::vector<std::string> ports;
    const char** found = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (found == nullptr) return ports;
    const std::string prefix = device + ":";
    for (const char** p = found; *p != nullptr && static_cast<int>(ports.size()) < count; ++p) {
        if (std::string_view(*p).starts_with(prefix)) ports.emplace_back(*p);
    }
    jack_free(found);
    return ports;
}

}  // namespace

// The watch's client and the thread that acts on its notices. JACK's notification thread only
// counts a notice and wakes that thread (one atomic add and its notify): it never blocks,
// allocates or calls into JACK.
struct JackWatch::Client {
    Client(jack_client_t* client, StreamState& state, std::function<void()> told, std::vector<std::string> capture,
           std::vector<std::string> speaker)
        : client(client), state(state), told(std::move(told)), capture_ports(std::move(capture)),
          speaker_ports(std::move(speaker)) {}

    ~Client() {
        stopping.store(true, std::memory_order_seq_cst);
        notice();
        if (checker.joinable()) checker.join();
        // Closing ends JACK's notification thread: no callback runs after it.
        jack_client_close(client);
    }

    static void client_registered(const char*, int registered, void* arg) {
        if (!registered) static_cast<Client*>(arg)->notice();
    }
    static void port_registered(jack_port_id_t, int registered, void* arg) {
        if (!registered) static_cast<Client*>(arg)->notice();
    }
    static void shut_down(jack_status_t, const char*, void* arg) {
        auto* self = static_cast<Client*>(arg);
        self->server_gone.store(true, std::memory_order_seq_cst);
        self->notice();
    }

    void notice() noexcept {
        notices.fetch_add(1, std::memory_order_seq_cst);
        notices.notify_all();
    }

    // Any linked port the server no longer has.
    bool any_gone(const std::vector<std::string>& ports) const {
        for (const std::string& port : ports) {
            if (jack_port_by_name(client, port.c_str()) == nullptr) return true;
        }
        return false;
    }

    // Looks the linked ports up after every notice of something that went away (and once at the
    // start, for what went before the watch began), until one is gone.
    void run() {
        uint32_t handled = 0;
        for (;;) {
            notices.wait(handled, std::memory_order_seq_cst);  // until a notice came since the last look
            if (stopping.load(std::memory_order_seq_cst)) return;
            handled = notices.load(std::memory_order_seq_cst);
            // After the server's shutdown notice the client must not be used any more.
            StreamState::Gone gone = StreamState::Gone::none;
            if (server_gone.load(std::memory_order_seq_cst)) gone = StreamState::Gone::server;
            else if (any_gone(capture_ports)) gone = StreamState::Gone::capture;
            else if (any_gone(speaker_ports)) gone = StreamState::Gone::speaker;
            if (gone != StreamState::Gone::none) {
                state.note_gone(gone);
                if (told) told();
                return;
            }
        }
    }

    jack_client_t* const client;
    StreamState& state;
    const std::function<void()> told;
    const std::vector<std::string> capture_ports;
    const std::vector<std::string> speaker_ports;
    std::atomic<uint32_t> notices{1};  // the first look comes at once
    std::atomic<bool> server_gone{false};
    std::atomic<bool> stopping{false};
    std::thread checker;
};

JackWatch::JackWatch(const MirrorDevices& devices, StreamState& state, std::function<void()> told) {
    if (devices.host_api != kJackHostApi) return;
    jack_status_t status{};
    jack_client_t* client = jack_client_open("bv-engine-watch", JackNoStartServer, &status);
    if (client == nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "the JACK server refused a client (status 0x%x)", static_cast<unsigned>(status));
        failure_ = text;
        return;
    }
    client_ = std::make_unique<Client>(
        client, state, std::move(told), linked_ports(client, devices.names.capture, JackPortIsOutput, devices.capture_channels),
        linked_ports(client, devices.names.speaker, JackPortIsInput, devices.speaker_channels));
    // A device with no port of that name is not watched (its ports went before the watch began,
    // and the first look below finds nothing to miss): said, not hidden.
    for (const auto& [ports, name] : {std::pair{&client_->capture_ports, &devices.names.capture},
                                      std::pair{&client_->speaker_ports, &devices.names.speaker}}) {
        if (ports->empty()) failure_ += (failure_.empty() ? "" : "; ") + ("no ports of '" + *name + "' on the server");
    }
    jack_set_client_registration_callback(client, &Client::client_registered, client_.get());
    jack_set_port_registration_callback(client, &Client::port_registered, client_.get());
    jack_on_info_shutdown(client, &Client::shut_down, client_.get());
    // Without process callback the client takes no part in the server's cycles: activating it
    // only lets the notices come.
    if (jack_activate(client) != 0) {
        failure_ = "the JACK server did not activate its client";
        client_.reset();
        return;
    }
    client_->checker = std::thread([c = client_.get()] { c->run(); });
}

JackWatch::~JackWatch() = default;

}  // namespace brevanta
