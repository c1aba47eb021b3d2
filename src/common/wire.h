#pragma once

// The messages between the window's process and its audio engine (bv-engine): a small, fixed set,
// each a frame of a 4-byte little-endian length and then its body, a one-byte tag followed by the
// tag's fields in a fixed order. Numbers are little-endian; a string is a 4-byte length and its
// bytes. One function on each side turns a body into a message and refuses anything else: an
// unknown tag, a field cut short, bytes left over, a count or a length out of bounds, a number
// that is not finite. Audio never crosses: only requests, answers and notices.

#include "common/device_catalogue.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanta::wire {

// Raised when either side changes what a message means; the engine says it first (Hello).
constexpr uint32_t kProtocol = 5;
// The largest body either side accepts: a list of 10,000 devices with long names fits.
constexpr uint32_t kMaxBody = 8u << 20;
constexpr uint32_t kMaxString = 64u << 10;
constexpr uint32_t kMaxDevices = 10000;
constexpr int kMaxChannels = 4096;
// The most format checks one request holds: two for each device of the largest list.
constexpr uint32_t kMaxChecks = 2 * kMaxDevices;

// ---- the window to the engine -------------------------------------------------------------------

// Every device and host API as the engine's library lists them.
struct ListRequest {
    bool operator==(const ListRequest&) const = default;
};
// One format check: input_supported or output_supported.
struct CheckRequest {
    bool input = false;
    StreamSide side;
    double sample_rate = 0;
    bool operator==(const CheckRequest&) const = default;
};
// Many format checks in one request, answered in one (CheckedAll): a listing costs the same two
// round trips (the list, then its checks) however many devices there are.
struct CheckAllRequest {
    std::vector<FormatCheck> checks;
    bool operator==(const CheckAllRequest&) const = default;
};
// Open and start the one mirror; the engine watches it with these limits.
struct OpenRequest {
    StreamSide input;
    StreamSide output;
    double sample_rate = 0;
    uint32_t tick_ms = 500;
    uint32_t stall_ms = 1000;
    uint32_t first_block_ms = 2000;
    bool operator==(const OpenRequest&) const = default;
};
// Stop and close the running mirror, if any.
struct StopRequest {
    bool operator==(const StopRequest&) const = default;
};

using Request = std::variant<ListRequest, CheckRequest, OpenRequest, StopRequest, CheckAllRequest>;

// ---- the engine to the window -------------------------------------------------------------------

// The engine's first message.
struct Hello {
    uint32_t protocol = kProtocol;
    bool operator==(const Hello&) const = default;
};

// A host API record, or why reading it failed.
struct HostApiEntry {
    int index = -1;
    std::optional<HostApiInfo> info;
    std::string error;
    bool operator==(const HostApiEntry&) const = default;
};

// The answer to ListRequest. `count` is what the library said; `devices` holds the records read,
// in index order, up to the first that failed (`error`, empty when none did). A failed count is
// count -1 with its error.
struct DeviceList {
    int count = 0;
    std::vector<DeviceInfo> devices;
    std::string error;
    std::vector<HostApiEntry> host_apis;  // every host API a device names, in index order
    bool operator==(const DeviceList&) const = default;
};

struct Checked {
    bool supported = false;
    bool operator==(const Checked&) const = default;
};
// The answer to CheckAllRequest: one answer for each check, in its order.
struct CheckedAll {
    std::vector<bool> supported;
    bool operator==(const CheckedAll&) const = default;
};
struct Opened {
    bool operator==(const Opened&) const = default;
};
// The answer to StopRequest: "" when the stream stopped and closed (or none ran), else why not.
struct Stopped {
    std::string failure;
    bool operator==(const Stopped&) const = default;
};
// A request the library refused or failed at; the text is the library's own.
struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
};
// A diagnostic line for the program's standard output (the mirror's status flags).
struct Line {
    std::string text;
    bool operator==(const Line&) const = default;
};
// The running mirror was found lost; the reason as the user sees it, and whether it is the
// speaker that went (the cable may still be there, and a fresh engine plays it to the new default).
struct Lost {
    std::string reason;
    bool speaker_went = false;
    bool operator==(const Lost&) const = default;
};

// The system's default speaker changed since the engine started (its library still plays to the
// one it saw then: only a fresh engine sees the new one).
struct DefaultSpeakerChanged {
    bool operator==(const DefaultSpeakerChanged&) const = default;
};

using EngineMessage = std::variant<Hello, DeviceList, Checked, Opened, Stopped, Failed, Line, Lost,
                                   DefaultSpeakerChanged, CheckedAll>;

// A whole frame (length and body) for each message.
std::string frame(const Request& request);
std::string frame(const EngineMessage& message);

// A body (without its length) into a message, or nothing when it is not exactly one well-formed
// message of that direction.
std::optional<Request> parse_request(std::string_view body);
// Whether the engine's parse_request takes `request`: its values lie within the protocol's bounds
// (at least one channel, a rate that is finite and not negative, ...).
bool well_formed(const Request& request);
std::optional<EngineMessage> parse_engine_message(std::string_view body);

// Cuts frames out of the bytes read from a stream. A length beyond kMaxBody poisons it.
class FrameReader {
public:
    void feed(std::string_view bytes) { pending_.append(bytes); }
    // The next whole body, if one has arrived.
    std::optional<std::string> next();
    // A frame announced a body larger than any message: the peer is not speaking this protocol.
    bool broken() const { return broken_; }
    size_t buffered() const { return pending_.size(); }

private:
    std::string pending_;
    size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace brevanta::wire
