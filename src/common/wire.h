#pragma once

// The messages between the window's process and its audio engine (bv-engine): a small, fixed set,
// each a frame of a 4-byte little-endian length and then its body, a one-byte tag followed by the
// tag's fields in a fixed order. Numbers are little-endian; a string is a 4-byte length and its
// bytes. One function on each side turns a body into a message and refuses anything else: an
// unknown tag, a field cut short, bytes left over, a count or a length out of bounds, a number
// that is not finite. Audio never crosses: only requests, answers and notices.

#include "common/device_catalogue.h"
#include "common/mirror_choice.h"
#include "common/source_option.h"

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
// The largest body either side accepts: a list of 10,000 entries with long labels fits.
constexpr uint32_t kMaxBody = 8u << 20;
constexpr uint32_t kMaxString = 64u << 10;
constexpr uint32_t kMaxDevices = 10000;  // the most entries one list holds
constexpr int kMaxChannels = 4096;

// ---- the window to the engine -------------------------------------------------------------------

// The drop-down's entries as the engine's library lists them (SourceList).
struct ListRequest {
    bool operator==(const ListRequest&) const = default;
};
// Resolve the entry labelled `label` in the engine's library, as a choice does, and open and
// start its mirror (the one mirror); the engine watches it with these limits. Answered with
// Chosen, or Failed when a query of the library failed as the label was resolved.
struct OpenLabelRequest {
    std::string label;
    uint32_t tick_ms = 500;
    uint32_t stall_ms = 1000;
    uint32_t first_block_ms = 2000;
    bool operator==(const OpenLabelRequest&) const = default;
};
// Stop and close the running mirror, if any.
struct StopRequest {
    bool operator==(const StopRequest&) const = default;
};

using Request = std::variant<ListRequest, OpenLabelRequest, StopRequest>;

// ---- the engine to the window -------------------------------------------------------------------

// The engine's first message.
struct Hello {
    uint32_t protocol = kProtocol;
    bool operator==(const Hello&) const = default;
};

// The answer to ListRequest: the entries, and why the listing stopped short, if it did.
struct SourceList {
    SourceListing listing;
    bool operator==(const SourceList&) const = default;
};
// The answer to OpenLabelRequest: how the choice ended, and what it resolved into.
struct Chosen {
    MirrorChoice choice;
    bool operator==(const Chosen&) const = default;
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

using EngineMessage = std::variant<Hello, SourceList, Chosen, Stopped, Failed, Line, Lost, DefaultSpeakerChanged>;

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
