/*
 * Turns requests and engine messages into length-prefixed byte frames and back, for the two ends
 * of the engine channel. A frame is a four-byte length, low byte first, then a body that starts
 * with a tag byte and goes on with fields in a fixed order. Both frame() overloads build one
 * through Writer; on the receiving side FrameReader::next() strips the length and hands the bare
 * body to parse_request() or parse_engine_message(), which read it through Reader. The body holds
 * no field names or types, so the writing and reading code for a message must change together.
 * Malformed input gives nullopt, not an exception.
 */
#include "engine_channel/wire.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace brevanta::wire {

namespace {

// These numbers go over the channel as they stand, so changing one breaks the exchange with a peer
// built with the old value. Requests lie below 64 and engine messages from 64 up, so a body handed
// to the wrong parser ends in its default case. 0 stays unused because Reader::u8() returns 0 for
// an empty body, which must not match a tag.
enum class Tag : uint8_t {
    list = 1,
    check = 2,
    open = 3,
    stop = 4,
    check_all = 16,

    hello = 64,
    devices = 65,
    checked = 66,
    opened = 67,
    stopped = 68,
    failed = 69,
    heartbeat = 70,
    line = 71,
    lost = 72,
    default_speaker_changed = 73,
    checked_all = 74,
};

// ---- writing ----------------------------------------------------------------------------------

class Writer {
public:
    // The first four bytes are a placeholder for the body length, which is known only in done().
    explicit Writer(Tag tag) { out_.resize(4), u8(static_cast<uint8_t>(tag)); }

    void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    // Shifting makes the byte order independent of the machine: 258 goes out as 2, 1, 0, 0.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    // Negative values travel as their two's complement bits, so -1 becomes four 0xFF bytes and
    // Reader::i32() restores it.
    void i32(int v) { u32(static_cast<uint32_t>(v)); }
    // Sends the bit pattern, so a value arrives without rounding. Nothing is refused here; a NaN
    // or infinity is turned down by Reader::f64().
    void f64(double v) {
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
    // The order and widths must match Reader::side().
    void side(const StreamSide& s) {
        i32(s.device), i32(s.channels), u8(s.auto_convert ? 1 : 0), f64(s.latency);
    }

    // Fills in the length, which counts the tag but not the four length bytes: a stop request is
    // 1, 0, 0, 0 and then its tag, 4. Callable only on an rvalue because it moves the buffer out,
    // leaving the Writer spent.
    std::string done() && {
        const uint32_t body = static_cast<uint32_t>(out_.size() - 4);
        for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((body >> (8 * i)) & 0xFF);
        return std::move(out_);
    }

private:
    std::string out_;
};

// ---- reading ----------------------------------------------------------------------------------

// Reads fields in order; the first field that does not fit makes every later read fail too.
class Reader {
public:
    // Only views the body, so the caller's bytes must outlive the Reader.
    explicit Reader(std::string_view body) : in_(body) {}

    bool ok() const { return ok_; }
    // Leftover bytes count as a failure too, which catches a peer that sends more fields than are
    // read here.
    bool finished() const { return ok_ && in_.empty(); }

    uint8_t u8() {
        if (!take(1)) return 0;
        return static_cast<uint8_t>(last_[0]);
    }
    // Only 0 and 1 are accepted; another value fails the message instead of passing as true.
    bool boolean() {
        const uint8_t v = u8();
        if (v > 1) ok_ = false;
        return v == 1;
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(last_[i])) << (8 * i);
        return v;
    }
    int i32() {
        const uint32_t v = u32();
        int out;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }
    // Between lo and hi, inclusive.
    int i32_in(int lo, int hi) {
        // A value out of range is still returned, so it must not be relied on until ok() or
        // whole() has confirmed the read.
        const int v = i32();
        if (v < lo || v > hi) ok_ = false;
        return v;
    }
    double f64() {
        if (!take(8)) return 0;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<uint8_t>(last_[i])) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) ok_ = false;
        return v;
    }
    // Finite and not negative.
    double f64_non_negative() {
        // A NaN would slip past the comparison below, but f64() has already failed it.
        const double v = f64();
        if (v < 0) ok_ = false;
        return v;
    }
    std::string str() {
        const uint32_t n = u32();
        // Failing first makes take() refuse, so an oversized length is never copied even when that
        // many bytes are present.
        if (n > kMaxString) ok_ = false;
        if (!take(n)) return {};
        return std::string(last_);
    }
    StreamSide side() {
        StreamSide s;
        s.device = i32_in(0, std::numeric_limits<int>::max());
        s.channels = i32_in(1, kMaxChannels);
        s.auto_convert = boolean();
        // Negative latencies pass; only NaN and infinity are refused.
        s.latency = f64();
        return s;
    }

private:
    // The one place that consumes input. Once ok_ is false it takes nothing more, so callers can
    // read a run of fields and test the outcome once at the end.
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

// The last step of a successful parse: the value is released only if no read failed and no byte is
// left. The value is built before this check, so it may hold zeros from failed reads, which are
// then dropped.
template <typename T>
std::optional<T> whole(Reader& r, T value) {
    if (!r.finished()) return std::nullopt;
    return value;
}

// The name is preceded by a presence byte, so a device without a name stays distinct from one with
// an empty name. read_device() must follow the same order.
void write_device(Writer& w, const DeviceInfo& d) {
    w.i32(d.index);
    w.u8(d.name ? 1 : 0);
    if (d.name) w.str(*d.name);
    w.i32(d.hostapi), w.i32(d.max_input_channels), w.i32(d.max_output_channels);
    w.f64(d.default_samplerate);
    w.f64(d.input_latency.low), w.f64(d.input_latency.high);
    w.f64(d.output_latency.low), w.f64(d.output_latency.high);
}

DeviceInfo read_device(Reader& r) {
    DeviceInfo d;
    d.index = r.i32_in(0, std::numeric_limits<int>::max());
    if (r.boolean()) d.name = r.str();
    // Not range-checked, unlike the index and the channel counts.
    d.hostapi = r.i32();
    d.max_input_channels = r.i32_in(0, kMaxChannels);
    d.max_output_channels = r.i32_in(0, kMaxChannels);
    // As the library reports them: some hosts give -1 for a direction a device does not have.
    d.default_samplerate = r.f64();
    d.input_latency.low = r.f64();
    d.input_latency.high = r.f64();
    d.output_latency.low = r.f64();
    d.output_latency.high = r.f64();
    return d;
}

}  // namespace

// The final else stands for StopRequest. A new request type without its own branch would still
// compile and be sent as a stop.
std::string frame(const Request& request) {
    return std::visit(
        [](const auto& m) -> std::string {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ListRequest>) {
                return Writer(Tag::list).done();
            } else if constexpr (std::is_same_v<T, CheckRequest>) {
                Writer w(Tag::check);
                w.u8(m.input ? 1 : 0), w.side(m.side), w.f64(m.sample_rate);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, OpenRequest>) {
                Writer w(Tag::open);
                w.side(m.input), w.side(m.output), w.f64(m.sample_rate);
                // Written unsigned but read back with i32_in(1, 60000), so 0 or anything above
                // 60000 is refused by the receiver.
                w.u32(m.tick_ms), w.u32(m.stall_ms), w.u32(m.first_block_ms);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, CheckAllRequest>) {
                Writer w(Tag::check_all);
                w.u32(static_cast<uint32_t>(m.checks.size()));
                for (const FormatCheck& c : m.checks) w.u8(c.input ? 1 : 0), w.side(c.side), w.f64(c.sample_rate);
                return std::move(w).done();
            } else {
                return Writer(Tag::stop).done();
            }
        },
        request);
}

// As with requests, the final else catches what has no branch, here DefaultSpeakerChanged.
std::string frame(const EngineMessage& message) {
    return std::visit(
        [](const auto& m) -> std::string {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Hello>) {
                Writer w(Tag::hello);
                w.u32(m.protocol);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, DeviceList>) {
                Writer w(Tag::devices);
                // The count is sent apart from the number of records that follows, and the two may
                // differ.
                w.i32(m.count);
                w.u32(static_cast<uint32_t>(m.devices.size()));
                for (const DeviceInfo& d : m.devices) write_device(w, d);
                w.str(m.error);
                w.u32(static_cast<uint32_t>(m.host_apis.size()));
                for (const HostApiEntry& h : m.host_apis) {
                    w.i32(h.index);
                    // This byte tells the reader which comes next: 1 for name and default device,
                    // 0 for the error text.
                    w.u8(h.info ? 1 : 0);
                    if (h.info) w.str(h.info->name), w.i32(h.info->default_output_device);
                    else w.str(h.error);
                }
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, Checked>) {
                Writer w(Tag::checked);
                w.u8(m.supported ? 1 : 0);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, Opened>) {
                return Writer(Tag::opened).done();
            } else if constexpr (std::is_same_v<T, Stopped>) {
                Writer w(Tag::stopped);
                w.str(m.failure);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, Failed>) {
                Writer w(Tag::failed);
                w.str(m.text);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, Heartbeat>) {
                return Writer(Tag::heartbeat).done();
            } else if constexpr (std::is_same_v<T, Line>) {
                Writer w(Tag::line);
                w.str(m.text);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, Lost>) {
                Writer w(Tag::lost);
                w.str(m.reason);
                return std::move(w).done();
            } else if constexpr (std::is_same_v<T, CheckedAll>) {
                Writer w(Tag::checked_all);
                // Results carry no index, so a receiver can match them to checks only by position.
                w.u32(static_cast<uint32_t>(m.supported.size()));
                for (const bool supported : m.supported) w.u8(supported ? 1 : 0);
                return std::move(w).done();
            } else {
                return Writer(Tag::default_speaker_changed).done();
            }
        },
        message);
}

std::optional<Request> parse_request(std::string_view body) {
    Reader r(body);
    switch (static_cast<Tag>(r.u8())) {
    case Tag::list:
        return whole<Request>(r, ListRequest{});
    case Tag::check: {
        CheckRequest m;
        m.input = r.boolean();
        m.side = r.side();
        m.sample_rate = r.f64_non_negative();
        return whole<Request>(r, m);
    }
    case Tag::open: {
        OpenRequest m;
        m.input = r.side();
        m.output = r.side();
        m.sample_rate = r.f64_non_negative();
        // Watch settings between 1 ms and a minute.
        m.tick_ms = static_cast<uint32_t>(r.i32_in(1, 60000));
        m.stall_ms = static_cast<uint32_t>(r.i32_in(1, 60000));
        m.first_block_ms = static_cast<uint32_t>(r.i32_in(1, 60000));
        return whole<Request>(r, m);
    }
    case Tag::stop:
        return whole<Request>(r, StopRequest{});
    case Tag::check_all: {
        CheckAllRequest m;
        const uint32_t n = r.u32();
        // The limit is tested before reserve(), so a corrupt count cannot ask for a huge
        // allocation.
        if (!r.ok() || n > kMaxChecks) return std::nullopt;
        m.checks.reserve(n);
        // Stops at the first entry that does not fit; whole() then discards the partly filled
        // list.
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            FormatCheck c;
            c.input = r.boolean();
            c.side = r.side();
            c.sample_rate = r.f64_non_negative();
            m.checks.push_back(c);
        }
        return whole<Request>(r, std::move(m));
    }
    default:
        return std::nullopt;
    }
}

std::optional<EngineMessage> parse_engine_message(std::string_view body) {
    Reader r(body);
    switch (static_cast<Tag>(r.u8())) {
    case Tag::hello:
        // The argument is read before whole() runs its check, so the check covers this field too.
        return whole<EngineMessage>(r, Hello{r.u32()});
    case Tag::devices: {
        DeviceList m;
        m.count = r.i32_in(-1, static_cast<int>(kMaxDevices));
        const uint32_t n = r.u32();
        // With a count of 8, 3 records pass and 9 do not. A count of -1 sets no such bound,
        // leaving only kMaxDevices.
        if (!r.ok() || n > kMaxDevices || (m.count >= 0 && n > static_cast<uint32_t>(m.count))) return std::nullopt;
        m.devices.reserve(n);
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            m.devices.push_back(read_device(r));
            // Records come in index order, each at its own index.
            if (m.devices.back().index != static_cast<int>(i)) return std::nullopt;
        }
        m.error = r.str();
        const uint32_t h = r.u32();
        if (!r.ok() || h > kMaxDevices) return std::nullopt;
        for (uint32_t i = 0; i < h && r.ok(); ++i) {
            HostApiEntry e;
            e.index = r.i32_in(0, std::numeric_limits<int>::max());
            if (r.boolean()) {
                HostApiInfo info;
                info.name = r.str();
                // Any int is accepted, so a negative value gets through to the caller.
                info.default_output_device = r.i32();
                e.info = info;
            } else {
                e.error = r.str();
            }
            m.host_apis.push_back(std::move(e));
        }
        return whole<EngineMessage>(r, std::move(m));
    }
    case Tag::checked: {
        const bool supported = r.boolean();
        return whole<EngineMessage>(r, Checked{supported});
    }
    case Tag::checked_all: {
        CheckedAll m;
        const uint32_t n = r.u32();
        if (!r.ok() || n > kMaxChecks) return std::nullopt;
        m.supported.reserve(n);
        for (uint32_t i = 0; i < n && r.ok(); ++i) m.supported.push_back(r.boolean());
        return whole<EngineMessage>(r, std::move(m));
    }
    case Tag::opened:
        return whole<EngineMessage>(r, Opened{});
    case Tag::stopped: {
        std::string failure = r.str();
        return whole<EngineMessage>(r, Stopped{std::move(failure)});
    }
    case Tag::failed: {
        std::string text = r.str();
        return whole<EngineMessage>(r, Failed{std::move(text)});
    }
    case Tag::heartbeat:
        return whole<EngineMessage>(r, Heartbeat{});
    case Tag::line: {
        std::string text = r.str();
        return whole<EngineMessage>(r, Line{std::move(text)});
    }
    case Tag::lost: {
        std::string reason = r.str();
        return whole<EngineMessage>(r, Lost{std::move(reason)});
    }
    case Tag::default_speaker_changed:
        return whole<EngineMessage>(r, DefaultSpeakerChanged{});
    default:
        return std::nullopt;
    }
}

// Returns the next complete body, or nullopt both when more bytes are needed and when the stream
// is broken. Call it repeatedly after adding bytes, as one read may bring several frames.
std::optional<std::string> FrameReader::next() {
    if (broken_) return std::nullopt;
    const size_t available = pending_.size() - start_;
    if (available < 4) return std::nullopt;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<uint8_t>(pending_[start_ + i])) << (8 * i);
    // Checked before the body has arrived, so a bad length is not waited on. Zero is invalid
    // because a body has at least its tag. After a bad length the next frame's start is unknown,
    // so broken_ stops further reading.
    if (length > kMaxBody || length == 0) {
        broken_ = true;
        return std::nullopt;
    }
    // Subtracting from available, known to be at least 4 here, avoids any overflow from adding to
    // length.
    if (available - 4 < length) {
        // Keep the buffer small: drop what was consumed once nothing whole is left.
        if (start_ > 0) pending_.erase(0, start_), start_ = 0;
        return std::nullopt;
    }
    std::string body = pending_.substr(start_ + 4, length);
    // Advancing an offset avoids shifting the buffer per frame: with two 5-byte frames pending,
    // start_ goes to 5, then to 10, where the buffer is cleared.
    start_ += 4 + length;
    if (start_ == pending_.size()) pending_.clear(), start_ = 0;
    return body;
}

// Tests a request by framing it and parsing the result, so the sender applies the receiver's own
// rules and no second copy of the limits is needed. The four length bytes are skipped because
// parse_request() expects a bare body.
bool well_formed(const Request& request) {
    const std::string whole = frame(request);
    return parse_request(std::string_view(whole).substr(4)).has_value();
}

}  // namespace brevanta::wire
