#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevanta {

// The latencies, in seconds, a device suggests for one direction: the low one for interactive
// use, the high one for robust playback. 0 when the library gives none.
struct DefaultLatency {
    double low = 0.0;
    double high = 0.0;
    bool operator==(const DefaultLatency&) const = default;
};

// A device as the audio library lists it, copied into our own record at once.
struct DeviceInfo {
    int index = -1;
    std::optional<std::string> name;  // UTF-8 as reported; empty optional when the record has none
    int hostapi = -1;
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_samplerate = 0.0;
    DefaultLatency input_latency;
    DefaultLatency output_latency;
    bool operator==(const DeviceInfo&) const = default;
};

struct HostApiInfo {
    std::string name;
    int default_output_device = -1;  // negative when the host API has no default output
    bool operator==(const HostApiInfo&) const = default;
};

// One direction of a stream: 32-bit float, interleaved.
struct StreamSide {
    int device = -1;
    int channels = 0;
    // Ask the host API to convert formats itself (only meaningful on WASAPI).
    bool auto_convert = false;
    // The latency, in seconds, suggested to the library (see stream_latency).
    double latency = 0.0;

    bool operator==(const StreamSide&) const = default;
};

// One format check: whether `side` opens as an input (or an output) at `sample_rate`.
struct FormatCheck {
    bool input = false;
    StreamSide side;
    double sample_rate = 0;
    bool operator==(const FormatCheck&) const = default;
};

// Anything the audio library refuses or fails at; the text is the library's own.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the audio library lists and accepts: its devices, its host APIs and its format checks.
// Discovery and the mirror's resolution use only this, wherever the library runs.
// Every call may throw AudioError.
class DeviceCatalogue {
public:
    virtual ~DeviceCatalogue() = default;
    virtual int device_count() = 0;
    virtual DeviceInfo device_info(int index) = 0;
    virtual HostApiInfo host_api_info(int hostapi) = 0;
    // The library's format-support checks; false means refused.
    virtual bool input_supported(const StreamSide& input, double sample_rate) = 0;
    virtual bool output_supported(const StreamSide& output, double sample_rate) = 0;
    // The answers to many checks at once, in their order: a check the library fails at counts as
    // refused. A library that cannot answer at all (its engine failed) throws AudioError.
    virtual std::vector<bool> formats_supported(const std::vector<FormatCheck>& checks);

    // Every device in index order.
    std::vector<DeviceInfo> devices();
};

// The name a device is shown and reported by: its own, or "Device {index}" for a record
// without one.
std::string device_name(const DeviceInfo& device);

}  // namespace brevanta
