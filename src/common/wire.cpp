#include "common/wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

namespace brevanta::wire {

namespace {

constexpr int kMaxIndex = std::numeric_limits<int>::max();

// Each message's tag, the first byte of its body.
template <typename M>
constexpr uint8_t kTag = 0;
template <> constexpr uint8_t kTag<ListRequest> = 1;
template <> constexpr uint8_t kTag<StopRequest> = 4;
template <> constexpr uint8_t kTag<OpenLabelRequest> = 5;
template <> constexpr uint8_t kTag<Hello> = 64;
template <> constexpr uint8_t kTag<Stopped> = 68;
template <> constexpr uint8_t kTag<Failed> = 69;
template <> constexpr uint8_t kTag<Line> = 71;
template <> constexpr uint8_t kTag<Lost> = 72;
template <> constexpr uint8_t kTag<DefaultSpeakerChanged> = 73;
template <> constexpr uint8_t kTag<SourceList> = 75;
template <> constexpr uint8_t kTag<Chosen> = 76;

// Every message has a tag of its own, in both directions together.
template <typename... R, typename... E>
constexpr bool tags_distinct(std::type_identity<std::variant<R...>>, std::type_identity<std::variant<E...>>) {
    const uint8_t tags[] = {kTag<R>..., kTag<E>...};
    for (size_t i = 0; i < std::size(tags); ++i) {
        if (tags[i] == 0) return false;
        for (size_t j = 0; j < i; ++j)
            if (tags[i] == tags[j]) return false;
    }
    return true;
}
static_assert(tags_distinct(std::type_identity<Request>{}, std::type_identity<EngineMessage>{}));

// Two "io"s walk a message's fields in the order `fields` names them: the Writer appends each to a
// frame, the Reader takes each from a body and checks it. The bounds a field names are the
// Reader's; the Writer writes what it is given.

class Writer {
public:
    static constexpr bool writes = true;

    explicit Writer(uint8_t tag) { out_.resize(4), byte(tag); }

    void boolean(bool v) { byte(v ? 1 : 0); }
    void u32(uint32_t v, uint32_t = 0, uint32_t = 0) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void i32(int v, int = 0, int = 0) { u32(static_cast<uint32_t>(v)); }
    void f64(double v, double = 0) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    void str(std::string_view s) {
        // Longer strings are cut so that the reader takes them: a device name is never that long.
        const size_t n = std::min<size_t>(s.size(), kMaxString);
        u32(static_cast<uint32_t>(n));
        out_.append(s.data(), n);
    }
    // A byte that says whether the value follows; the caller writes the value when it does.
    template <typename T>
    bool present(const std::optional<T>& v) {
        boolean(v.has_value());
        return v.has_value();
    }
    // The count, then each item.
    template <typename T, typename Each>
    void items(const std::vector<T>& v, uint32_t /*max*/, Each&& each) {
        u32(static_cast<uint32_t>(v.size()));
        for (const auto& item : v) each(item);
    }
    void require(bool) {}

    std::string done() && {
        const uint32_t body = static_cast<uint32_t>(out_.size() - 4);
        for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((body >> (8 * i)) & 0xFF);
        return std::move(out_);
    }

private:
    void byte(uint8_t v) { out_.push_back(static_cast<char>(v)); }

    std::string out_;
};

// Reads fields in order; the first field that does not fit makes every later read fail too.
class Reader {
public:
    static constexpr bool writes = false;

    explicit Reader(std::string_view body) : in_(body) {}

    bool finished() const { return ok_ && in_.empty(); }

    // The body's first byte; 0, which no message has, when there is none.
    uint8_t tag() { return byte(); }
    void boolean(bool& v) {
        const uint8_t b = byte();
        if (b > 1) ok_ = false;
        v = b == 1;
    }
    // Between lo and hi, inclusive.
    void u32(uint32_t& v, uint32_t lo = 0, uint32_t hi = std::numeric_limits<uint32_t>::max()) {
        v = 0;
        if (take(4))
            for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(last_[i])) << (8 * i);
        if (v < lo || v > hi) ok_ = false;
    }
    void i32(int& v, int lo = std::numeric_limits<int>::min(), int hi = std::numeric_limits<int>::max()) {
        uint32_t bits = 0;
        u32(bits);
        std::memcpy(&v, &bits, sizeof v);
        if (v < lo || v > hi) ok_ = false;
    }
    // Finite, and not below lo.
    void f64(double& v, double lo = std::numeric_limits<double>::lowest()) {
        uint64_t bits = 0;
        if (take(8))
            for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<uint8_t>(last_[i])) << (8 * i);
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || v < lo) ok_ = false;
    }
    void str(std::string& v) {
        uint32_t n = 0;
        u32(n, 0, kMaxString);
        v = take(n) ? std::string(last_) : std::string();
    }
    template <typename T>
    bool present(std::optional<T>& v) {
        bool there = false;
        boolean(there);
        if (there) v.emplace();
        return there;
    }
    // At most `max` items.
    template <typename T, typename Each>
    void items(std::vector<T>& v, uint32_t max, Each&& each) {
        uint32_t n = 0;
        u32(n, 0, max);
        if (!ok_) return;
        v.reserve(n);
        for (uint32_t i = 0; i < n && ok_; ++i) {
            T item{};
            each(item);
            v.push_back(std::move(item));
        }
    }
    void require(bool holds) {
        if (!holds) ok_ = false;
    }

private:
    uint8_t byte() { return take(1) ? static_cast<uint8_t>(last_[0]) : 0; }
    bool take(size_t n) {
        if (!ok_ || in_.size() < n) {
            ok_ = false;
            return false;
        }
        last_ = in_.substr(0, n);
        in_.remove_prefix(n);
        return true;
    }

    std::string_view in_;
    std::string_view last_;
    bool ok_ = true;
};

// `T` as `fields` gets it: const when the io only writes it.
template <typename Io, typename T>
using Value = std::conditional_t<Io::writes, const T, T>;

// ---- each message's fields, in the order they travel -------------------------------------------

// A message that is its tag alone.
template <typename Io, typename M>
    requires std::is_empty_v<M>
void fields(Io&, M&) {}

template <typename Io>
void fields(Io& io, Value<Io, OpenLabelRequest>& m) {
    io.str(m.label);
    // Watch settings between 1 ms and a minute.
    io.u32(m.tick_ms, 1, 60000);
    io.u32(m.stall_ms, 1, 60000);
    io.u32(m.first_block_ms, 1, 60000);
}

template <typename Io>
void fields(Io& io, Value<Io, Hello>& m) { io.u32(m.protocol); }

template <typename Io>
void fields(Io& io, Value<Io, SourceOption>& o) { io.str(o.label), io.i32(o.index, 0, kMaxIndex); }

template <typename Io>
void fields(Io& io, Value<Io, SourceList>& m) {
    io.items(m.listing.options, kMaxDevices, [&](auto& o) { fields(io, o); });
    if (io.present(m.listing.failure)) io.str(*m.listing.failure);
}

template <typename Io>
void fields(Io& io, Value<Io, MirrorDescription>& d) {
    io.i32(d.source_index, 0, kMaxIndex);
    io.str(d.capture_name), io.i32(d.capture_index, 0, kMaxIndex);
    io.str(d.speaker_name), io.i32(d.speaker_index, 0, kMaxIndex);
    // As the library's records gave them: a mirror refused as it opened may have none of either.
    io.i32(d.input_channels, 0, kMaxChannels), io.i32(d.output_channels, 0, kMaxChannels);
    io.f64(d.sample_rate);
}

template <typename Io>
void fields(Io& io, Value<Io, Chosen>& m) {
    // The result as its number in ChoiceResult's order.
    uint32_t result = static_cast<uint32_t>(m.choice.result);
    io.u32(result, 0, static_cast<uint32_t>(ChoiceResult::failed));
    if constexpr (!Io::writes) m.choice.result = static_cast<ChoiceResult>(result);
    if (io.present(m.choice.mirror)) fields(io, *m.choice.mirror);
    io.str(m.choice.failure);
}

// The messages that are one text.
template <typename Io>
void fields(Io& io, Value<Io, Stopped>& m) { io.str(m.failure); }
template <typename Io>
void fields(Io& io, Value<Io, Failed>& m) { io.str(m.text); }
template <typename Io>
void fields(Io& io, Value<Io, Line>& m) { io.str(m.text); }

template <typename Io>
void fields(Io& io, Value<Io, Lost>& m) { io.str(m.reason), io.boolean(m.speaker_went); }

// ---- both directions through the same fields --------------------------------------------------

template <typename Message>
std::string frame_of(const Message& message) {
    return std::visit(
        [](const auto& m) {
            Writer w(kTag<std::decay_t<decltype(m)>>);
            fields(w, m);
            return std::move(w).done();
        },
        message);
}

// Whether `tag` is M's; if it is, `out` holds the message when the rest of the body is exactly M.
template <typename M, typename Message>
bool parse_as(uint8_t tag, Reader& r, std::optional<Message>& out) {
    if (tag != kTag<M>) return false;
    M m{};
    fields(r, m);
    if (r.finished()) out = std::move(m);
    return true;
}

template <typename... M>
std::optional<std::variant<M...>> parse_body(std::string_view body, std::type_identity<std::variant<M...>>) {
    Reader r(body);
    const uint8_t tag = r.tag();
    std::optional<std::variant<M...>> out;
    (void)(parse_as<M>(tag, r, out) || ...);
    return out;
}

}  // namespace

std::string frame(const Request& request) { return frame_of(request); }
std::string frame(const EngineMessage& message) { return frame_of(message); }

std::optional<Request> parse_request(std::string_view body) {
    return parse_body(body, std::type_identity<Request>{});
}

std::optional<EngineMessage> parse_engine_message(std::string_view body) {
    return parse_body(body, std::type_identity<EngineMessage>{});
}

std::optional<std::string> FrameReader::next() {
    if (broken_) return std::nullopt;
    const size_t available = pending_.size() - start_;
    if (available < 4) return std::nullopt;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<uint8_t>(pending_[start_ + i])) << (8 * i);
    if (length > kMaxBody || length == 0) {
        broken_ = true;
        return std::nullopt;
    }
    if (available - 4 < length) {
        // Keep the buffer small: drop what was consumed once nothing whole is left.
        if (start_ > 0) pending_.erase(0, start_), start_ = 0;
        return std::nullopt;
    }
    std::string body = pending_.substr(start_ + 4, length);
    start_ += 4 + length;
    if (start_ == pending_.size()) pending_.clear(), start_ = 0;
    return body;
}

bool well_formed(const Request& request) {
    const std::string whole = frame(request);
    return parse_request(std::string_view(whole).substr(4)).has_value();
}

}  // namespace brevanta::wire
