#include "audio/mirror_controller.h"

#include "audio/mirror_resolution.h"
#include "audio/qualification.h"
#include "common/stdout_lines.h"

#include <stdexcept>
#include <thread>
#include <variant>

namespace brevanta {

namespace {

// Where reports go while no console is set.
class NoConsole final : public Console {
public:
    void log(std::string_view, std::string_view) override {}
    void update_status(MirrorStatus) override {}
};

}  // namespace

MirrorController::MirrorController(AudioLibrary& library, Console* console) : library_(library), console_(console) {}

MirrorController::~MirrorController() { stopMirroring(); }

void MirrorController::report_to(Console* console) { console_ = console; }

Console& MirrorController::out() {
    static NoConsole nowhere;
    return console_ ? *console_ : nowhere;
}

void MirrorController::report(const std::string& message, std::string_view tag) {
    print_line(message);
    out().log(message, tag);
}

std::vector<SourceOption> MirrorController::get_output_devices() {
    return brevanta::get_output_devices(library_, out());
}

void MirrorController::select_source(const SourceOption& option) { selection_ = option; }

std::optional<std::string> MirrorController::source_selected() const {
    if (!selection_) return std::nullopt;
    return selection_->label;
}

std::optional<int> MirrorController::source_selected_index() const {
    if (!selection_) return std::nullopt;
    return selection_->index;
}

void MirrorController::stopMirroring() {
    if (!_mirror_stream) return;
    closing_ = begin_close(std::move(_mirror_stream));
    if (const std::string failure = await_close(closing_, stop_timeout_); !failure.empty()) {
        print_line("Error stopping mirror: " + failure);
    }
}

bool MirrorController::earlier_stop_returned() {
    return !closing_.valid() || closing_.wait_for(stop_timeout_) == std::future_status::ready;
}

void MirrorController::check_mirror() {
    if (!_mirror_stream) return;
    const std::optional<LostStream> lost = _mirror_stream->watch->lost();
    if (!lost) return;
    const std::string reason = describe_loss(*lost, !_mirror_stream->stream->active());
    report("Mirror lost: " + reason, "error");
    out().update_status(MirrorStatus::error);
    // Dropped at once; its stop is reported on standard output only, as stopMirroring does,
    // by a waiter of its own, so that the window does not wait for a library that may hang.
    closing_ = begin_close(std::move(_mirror_stream));
    std::thread([closing = closing_, timeout = stop_timeout_] {
        if (const std::string failure = await_close(closing, timeout); !failure.empty()) {
            print_line("Error stopping mirror: " + failure);
        }
    }).detach();
}

void MirrorController::startMirroring() {
    stopMirroring();
    // A stop that was abandoned, or a lost mirror's that is still running, may still be inside
    // the audio library: wait for it, bounded, rather than open a stream beside it.
    if (!earlier_stop_returned()) {
        report("Could not start mirror: the audio library has not returned from stopping the previous stream "
               "within " + std::to_string(stop_timeout_.count()) + " ms",
               "error");
        out().update_status(MirrorStatus::error);
        return;
    }

    if (!selection_) throw std::logic_error("no source is selected");
    const std::string source_name = selection_->label;

    const MirrorResolution resolved = resolve_mirror(library_, selection_->index);
    if (const MirrorRefusal* refusal = std::get_if<MirrorRefusal>(&resolved)) {
        switch (*refusal) {
        case MirrorRefusal::no_recording_end:
            report("No matching capture device found for '" + source_name +
                       "'. Pick a virtual cable (e.g. CABLE In) as the source.",
                   "warning");
            return;
        case MirrorRefusal::no_default_speaker:
            report("No default speaker found.", "error");
            return;
        case MirrorRefusal::speaker_is_source:
            report("The selected source is already the default speaker, so there is nothing to mirror. "
                   "Set your real speakers as the Windows default.",
                   "warning");
            return;
        }
    }
    const MirrorPlan& plan = std::get<MirrorPlan>(resolved);
    print_line("Capturing '" + device_name(plan.capture) + "' (index " + std::to_string(plan.capture.index) +
               ") -> default speaker '" + device_name(plan.speaker) + "' (index " +
               std::to_string(plan.speaker.index) + "), " + std::to_string(plan.input.channels) + "->" +
               std::to_string(plan.output.channels) + " ch @ " +
               std::to_string(static_cast<long long>(plan.sample_rate)) + " Hz");

    try {
        _mirror_stream = open_mirror(library_, plan, watch_settings_, loss_wake_);
    } catch (const std::exception& e) {
        report(std::string("Could not start mirror: ") + e.what(), "error");
        out().update_status(MirrorStatus::error);
        return;
    }
    out().log("Mirroringing " + source_name + " to " + device_name(plan.speaker), "success");
    out().update_status(MirrorStatus::mirroring);
}

}  // namespace brevanta
