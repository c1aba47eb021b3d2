/*
 * Plays an audio library from plain vectors of devices and hosts, with failures switched on
 * through public fields. open_duplex writes an event, counts the stream and returns a MemoryStream
 * that takes the switches as they stand at that moment. The catalogue and its streams hold one
 * Shared block between them, and its mutex guards the event list, the counters and the flags.
 * Setters and format checks create that block on demand, while the const readers answer with an
 * empty result as long as it does not exist.
 */
#include "support/memory_catalogue.h"

#include "engine/stream_state.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace brevanta {

// State the catalogue shares with its streams, which may outlive a stop that timed out.
struct MemoryCatalogue::Shared {
    mutable std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<std::string> events;
    // Borrowed from the caller of open_duplex, never owned here: it is usable only while that
    // caller keeps the state alive.
    StreamState* last_state = nullptr;
    std::optional<std::pair<StreamSide, StreamSide>> last_opened;
    std::optional<StreamSide> checked_input, checked_output;
    int open = 0;
    int opened = 0;                // streams opened so far
    std::vector<int> freed;        // which of them (1 the first) were destroyed
    std::condition_variable freed_changed;
    bool active = true;

    // Takes the mutex itself, and std::mutex is not recursive, so a caller must not hold it
    // already. This is why close and open_duplex record first and lock afterwards.
    void record(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

namespace {

// Keeps Shared alive through its own pointer, so a stop that is still blocked can go on after the
// catalogue is gone. The fail and block switches are copies, so changing them on the catalogue
// affects only streams opened later.
class MemoryStream : public AudioStream {
public:
    MemoryStream(std::shared_ptr<MemoryCatalogue::Shared> shared, StreamState& state, bool fail_start,
                 bool fail_stop, bool block_stop, unsigned long first_block_flags)
        : shared_(std::move(shared)),
          state_(state),
          fail_start_(fail_start),
          fail_stop_(fail_stop),
          block_stop_(block_stop),
          first_block_flags_(first_block_flags) {}
    ~MemoryStream() override {
        std::lock_guard lock(shared_->mutex);
        // Destruction is noted apart from close: this wakes wait_for_freed_stream, while the count
        // of open streams is left as it is.
        shared_->freed.push_back(number_);
        shared_->freed_changed.notify_all();
    }

    void start() override {
        // A failing start throws before a block is delivered or an event written.
        if (fail_start_) throw AudioError("Device unavailable");
        if (first_block_flags_ != 0) {
            constexpr unsigned long kFrames = 4;
            // Buffers hold frames times channels, zero-filled: 4 frames of 2 channels make 8
            // samples. The block is processed on the caller's thread, before "start" is recorded.
            std::vector<float> in(kFrames * state_.in_channels()), out(kFrames * state_.out_channels());
            state_.process(in.data(), out.data(), kFrames, first_block_flags_);
        }
        shared_->record("start");
    }
    void stop() override {
        if (block_stop_) {
            std::unique_lock lock(shared_->mutex);
            // Waiting gives the mutex up, so the catalogue stays usable meanwhile. The release
            // flag is never reset, so once it is set later stops pass straight through.
            shared_->released.wait(lock, [&] { return shared_->release; });
        }
        // Checked after the block, so a stream can hang first and fail afterwards; a failed stop
        // leaves no "stop" event.
        if (fail_stop_) throw AudioError("Stream is stopped");
        shared_->record("stop");
    }
    void close() override {
        shared_->record("close");
        std::lock_guard lock(shared_->mutex);
        --shared_->open;
    }
    bool active() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->active;
    }

private:
    std::shared_ptr<MemoryCatalogue::Shared> shared_;
    StreamState& state_;
    // Members are initialised in the order they are declared, so shared_ must stay above this
    // line.
    int number_ = ++shared_->opened;  // made under the catalogue's lock
    bool fail_start_, fail_stop_, block_stop_;
    unsigned long first_block_flags_;
};

}  // namespace

MemoryCatalogue::Shared& MemoryCatalogue::shared() {
    // Creation is not locked; the mutex lives inside the block being made.
    if (!shared_) shared_ = std::make_shared<Shared>();
    return *shared_;
}

int MemoryCatalogue::add_host_api(std::string name, int default_output_device) {
    hosts_.push_back({std::move(name), default_output_device});
    // The index is the position in the vector, so the first host gets 0 and the second 1.
    return static_cast<int>(hosts_.size()) - 1;
}

int MemoryCatalogue::add_device(std::optional<std::string> name, int hostapi, int max_input_channels,
                                int max_output_channels, double default_samplerate) {
    // Read before the push, so that the record's index equals its place in devices_: with two
    // devices present the new one gets 2.
    const int index = static_cast<int>(devices_.size());
    DeviceInfo device;
    device.index = index;
    device.name = std::move(name);
    device.hostapi = hostapi;
    device.max_input_channels = max_input_channels;
    device.max_output_channels = max_output_channels;
    device.default_samplerate = default_samplerate;
    devices_.push_back(std::move(device));
    return index;
}

// An unknown host index throws std::out_of_range from at(), not AudioError.
void MemoryCatalogue::set_default_output(int hostapi, int device) { hosts_.at(hostapi).default_output_device = device; }

void MemoryCatalogue::set_default_latencies(int device, DefaultLatency input, DefaultLatency output) {
    devices_.at(device).input_latency = input;
    devices_.at(device).output_latency = output;
}

// Indexes start from 0 again afterwards. Events, stream counts and failing_devices are kept, so an
// index listed there also fails for the new device that receives it.
void MemoryCatalogue::clear() {
    devices_.clear();
    hosts_.clear();
}

void MemoryCatalogue::release_blocked_stops() {
    Shared& s = shared();
    {
        // The flag changes under the mutex so that a stop which has just tested it cannot miss the
        // wake-up.
        std::lock_guard lock(s.mutex);
        s.release = true;
    }
    s.released.notify_all();
}

void MemoryCatalogue::set_streams_active(bool active) {
    // The call to shared() also creates the block, which makes the direct use of shared_ on the
    // next line valid.
    std::lock_guard lock(shared().mutex);
    shared_->active = active;
}

std::vector<std::string> MemoryCatalogue::events() const {
    if (!shared_) return {};
    std::lock_guard lock(shared_->mutex);
    return shared_->events;
}

StreamState* MemoryCatalogue::last_state() const {
    if (!shared_) return nullptr;
    std::lock_guard lock(shared_->mutex);
    return shared_->last_state;
}

bool MemoryCatalogue::wait_for_freed_stream(int number, std::chrono::milliseconds timeout) const {
    if (!shared_) return false;
    std::unique_lock lock(shared_->mutex);
    // Looks for the number itself because streams may be freed out of order: if stream 2 goes
    // first, freed holds only 2 and a wait for 1 continues. A stream freed earlier is found at
    // once.
    return shared_->freed_changed.wait_for(lock, timeout, [&] {
        return std::find(shared_->freed.begin(), shared_->freed.end(), number) != shared_->freed.end();
    });
}

int MemoryCatalogue::open_streams() const {
    if (!shared_) return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->open;
}

std::optional<std::pair<StreamSide, StreamSide>> MemoryCatalogue::last_opened() const {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    return shared_->last_opened;
}

std::optional<StreamSide> MemoryCatalogue::last_checked_input() const {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    return shared_->checked_input;
}

std::optional<StreamSide> MemoryCatalogue::last_checked_output() const {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    return shared_->checked_output;
}

int MemoryCatalogue::device_count() {
    if (fail_listing) throw AudioError("PortAudio not initialized");
    return static_cast<int>(devices_.size());
}

DeviceInfo MemoryCatalogue::device_info(int index) {
    // An index of -1, the default for a host without an output device, is refused here like one
    // past the end.
    if (index < 0 || index >= static_cast<int>(devices_.size()) ||
        std::find(failing_devices.begin(), failing_devices.end(), index) != failing_devices.end()) {
        throw AudioError("Invalid device");
    }
    return devices_[index];
}

HostApiInfo MemoryCatalogue::host_api_info(int hostapi) {
    if (hostapi < 0 || hostapi >= static_cast<int>(hosts_.size())) throw AudioError("Invalid host API");
    return hosts_[hostapi];
}

bool MemoryCatalogue::input_supported(const StreamSide& input, double sample_rate) {
    {
        // The side is stored even if the check then refuses it. The lock ends before accepts runs,
        // so that function may call the catalogue's readers without a deadlock.
        std::lock_guard lock(shared().mutex);
        shared_->checked_input = input;
    }
    return !accepts || accepts(input, sample_rate);
}

bool MemoryCatalogue::output_supported(const StreamSide& output, double sample_rate) {
    {
        std::lock_guard lock(shared().mutex);
        shared_->checked_output = output;
    }
    return !accepts || accepts(output, sample_rate);
}

std::unique_ptr<AudioStream> MemoryCatalogue::open_duplex(const StreamSide& input, const StreamSide& output,
                                                          double sample_rate, StreamState& state) {
    // A refused open leaves no event and no count.
    if (fail_open) throw AudioError("Invalid sample rate");
    Shared& s = shared();
    // The rate is cut to a whole number for the text, so 44100.5 is written as 44100.
    s.record("open " + std::to_string(input.device) + "->" + std::to_string(output.device) + " " +
             std::to_string(input.channels) + "ch->" + std::to_string(output.channels) + "ch @" +
             std::to_string(static_cast<long long>(sample_rate)));
    {
        // Held until the stream is built, because its constructor raises the opened counter.
        std::lock_guard lock(s.mutex);
        s.last_state = &state;
        s.last_opened = std::make_pair(input, output);
        ++s.open;
        return std::make_unique<MemoryStream>(shared_, state, fail_start, fail_stop, block_stop, first_block_flags);
    }
}

}  // namespace brevanta
