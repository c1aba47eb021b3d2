#pragma once

#include "engine/audio_library.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanta {

// An audio library held in memory: devices, host APIs and streams that only record what is done
// with them. Used by tests and benchmarks in place of PortAudio; it never touches real audio.
class MemoryCatalogue : public AudioLibrary {
public:
    // Returns the new host API's index.
    int add_host_api(std::string name, int default_output_device = -1);
    // Returns the new device's index; a nullopt name makes a record without a name.
    int add_device(std::optional<std::string> name, int hostapi, int max_input_channels, int max_output_channels,
                   double default_samplerate = 48000.0);
    void set_default_output(int hostapi, int device);
    void set_default_latencies(int device, DefaultLatency input, DefaultLatency output);
    void clear();

    // Decides the format checks; accepts everything when empty.
    std::function<bool(const StreamSide&, double)> accepts;
    // Device indexes whose record read fails (AudioError).
    std::vector<int> failing_devices;
    // Make device_count fail.
    bool fail_listing = false;
    // Make the next streams fail at these steps.
    bool fail_open = false;
    bool fail_start = false;
    bool fail_stop = false;
    // Make start() hand the stream state one block with these status flags before it returns, as
    // a library does that delivers the first blocks while the stream starts.
    unsigned long first_block_flags = 0;
    // Make stop() block until release_blocked_stops() (a dead audio server).
    bool block_stop = false;
    void release_blocked_stops();
    // What the streams answer when asked whether they still run (true until set).
    void set_streams_active(bool active);

    // What was done with streams, in order: "open 3->1 2ch->2ch @48000", "start", "stop", "close".
    std::vector<std::string> events() const;
    // The stream state of the most recently opened stream.
    StreamState* last_state() const;
    // Waits at most `timeout` until the stream opened `number`th (1 the first) has been
    // destroyed; whether it was.
    bool wait_for_freed_stream(int number, std::chrono::milliseconds timeout) const;
    int open_streams() const;  // opened and not yet closed
    // The sides the most recent stream was opened with, and the sides of the latest format checks.
    std::optional<std::pair<StreamSide, StreamSide>> last_opened() const;
    std::optional<StreamSide> last_checked_input() const;
    std::optional<StreamSide> last_checked_output() const;

    int device_count() override;
    DeviceInfo device_info(int index) override;
    HostApiInfo host_api_info(int hostapi) override;
    bool input_supported(const StreamSide& input, double sample_rate) override;
    bool output_supported(const StreamSide& output, double sample_rate) override;
    std::unique_ptr<AudioStream> open_duplex(const StreamSide& input, const StreamSide& output, double sample_rate,
                                             StreamState& state) override;

    struct Shared;

private:
    std::vector<DeviceInfo> devices_;
    std::vector<HostApiInfo> hosts_;
    std::shared_ptr<Shared> shared_;
    Shared& shared();
};

}  // namespace brevanta
