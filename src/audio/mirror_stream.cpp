#include "audio/mirror_stream.h"

#include "audio/pairing.h"
#include "audio/qualification.h"
#include "common/console.h"
#include "common/stdout_lines.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace brevanta {

std::optional<std::string> source_selected;
std::optional<int> source_selected_index;
std::unique_ptr<RunningMirror> _mirror_stream;

namespace {

std::atomic<std::chrono::milliseconds::rep> g_stop_timeout_ms{3000};

std::string name_of(const DeviceInfo& device) {
    return device.name ? *device.name : "Device " + std::to_string(device.index);
}

// A message that ends an attempt: standard output and the console.
void report(const std::string& message, std::string_view tag) {
    print_line(message);
    if (gui) gui->log(message, tag);
}

// Stop, then close; a failure to stop skips the close. Returns the failure text or "".
std::string stop_and_close(AudioStream& stream) {
    try {
        stream.stop();
        stream.close();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

void select_source(const SourceOption& option) {
    source_selected = option.label;
    source_selected_index = option.index;
}

void set_stop_timeout(std::chrono::milliseconds timeout) { g_stop_timeout_ms.store(timeout.count()); }

void stopMirroring() {
    if (!_mirror_stream) return;
    // The mirror is handed to a helper thread so that a library call that never returns (the
    // audio server died) cannot freeze the window; the helper owns it from here on.
    std::shared_ptr<RunningMirror> mirror(std::move(_mirror_stream));
    std::packaged_task<std::string()> task([mirror] {
        std::string failure = stop_and_close(*mirror->stream);
        mirror->reporter.reset();  // last status-flag line, after the final block
        return failure;
    });
    std::future<std::string> done = task.get_future();
    std::thread(std::move(task)).detach();

    const std::chrono::milliseconds timeout(g_stop_timeout_ms.load());
    if (done.wait_for(timeout) != std::future_status::ready) {
        print_line("Error stopping mirror: the audio library did not stop the stream within " +
                   std::to_string(timeout.count()) + " ms (timed out); the stream was abandoned");
        return;
    }
    if (std::string failure = done.get(); !failure.empty()) print_line("Error stopping mirror: " + failure);
}

void startMirroring() {
    stopMirroring();

    if (!source_selected || !source_selected_index) throw std::logic_error("no source is selected");
    const std::string source_name = *source_selected;
    const int source_idx = *source_selected_index;

    AudioLibrary& library = audio();
    const DeviceInfo source = library.device_info(source_idx);
    const HostApiInfo host = library.host_api_info(source.hostapi);

    const std::optional<int> capture_id = _find_capture_for_output(source_idx);
    if (!capture_id) {
        report("No matching capture device found for '" + source_name +
                   "'. Pick a virtual cable (e.g. CABLE In) as the source.",
               "warning");
        return;
    }
    const DeviceInfo capture = library.device_info(*capture_id);
    const int speaker_id = host.default_output_device;
    if (speaker_id < 0) {
        report("No default speaker found.", "error");
        return;
    }
    const DeviceInfo speaker = library.device_info(speaker_id);
    if (speaker_id == source_idx) {
        report("The selected source is already the default speaker, so there is nothing to mirror. "
               "Set your real speakers as the Windows default.",
               "warning");
        return;
    }

    const MirrorPlan plan = plan_mirror(source, host, capture, speaker);
    print_line("Capturing '" + name_of(capture) + "' (index " + std::to_string(capture.index) +
               ") -> default speaker '" + name_of(speaker) + "' (index " + std::to_string(speaker.index) + "), " +
               std::to_string(plan.input.channels) + "->" + std::to_string(plan.output.channels) + " ch @ " +
               std::to_string(static_cast<long long>(plan.sample_rate)) + " Hz");

    auto mirror = std::make_unique<RunningMirror>();
    mirror->callback = std::make_unique<MirrorCallback>(plan.input.channels, plan.output.channels);
    try {
        mirror->stream = library.open_duplex(plan.input, plan.output, plan.sample_rate, *mirror->callback);
        try {
            mirror->stream->start();
        } catch (...) {
            // Opened but not started: close it before it is forgotten.
            try {
                mirror->stream->close();
            } catch (...) {
            }
            throw;
        }
    } catch (const std::exception& e) {
        _mirror_stream.reset();
        report(std::string("Could not start mirror: ") + e.what(), "error");
        if (gui) gui->update_status(status::kError, colors::kRed);
        return;
    }
    mirror->reporter = std::make_unique<StatusFlagReporter>(*mirror->callback);
    _mirror_stream = std::move(mirror);

    if (gui) {
        gui->log("Mirroringing " + source_name + " to " + name_of(speaker), "success");
        gui->update_status(status::kMirroring, colors::kGreen);
    }
}

}  // namespace brevanta
