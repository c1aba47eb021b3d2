#include "engine/source_list.h"

#include "common/engine_streams.h"
#include "engine/mirror_resolution.h"
#include "engine/unicode_text.h"

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace brevanta {

namespace {

// The mirror a working source would have, before its format checks: none for an engine's stream
// or a device that does not resolve into a mirror. Never throws.
std::optional<MirrorPlan> plan_for_source(DeviceCatalogue& library, int output_idx) {
    try {
        if (is_engine_stream(library.device_info(output_idx))) return std::nullopt;
        MirrorResolution resolved = resolve_mirror(library, output_idx);
        // Settings no stream can have are refused as the library would refuse them.
        if (MirrorPlan* plan = std::get_if<MirrorPlan>(&resolved); plan && plan->unopenable.empty()) return std::move(*plan);
    } catch (...) {
    }
    return std::nullopt;
}

// A plan's two format checks, for one call of formats_supported that asks every candidate's.
void add_checks(std::vector<FormatCheck>& checks, const MirrorPlan& plan) {
    checks.push_back({true, plan.input, plan.sample_rate});
    checks.push_back({false, plan.output, plan.sample_rate});
}

// Whether the library took both checks of the `i`th candidate (add_checks' order).
bool both_supported(const std::vector<bool>& supported, size_t i) {
    return 2 * i + 1 < supported.size() && supported[2 * i] && supported[2 * i + 1];
}

}  // namespace

std::string source_label(const DeviceInfo& device) {
    // Shown by the window's toolkit and compared with what it shows, so made valid UTF-8 here: a
    // byte that is not becomes U+FFFD, as the toolkit would show it.
    return valid_utf8(device_name(device) + " (" + std::to_string(device.max_output_channels) + "ch)");
}

bool _is_working_source(DeviceCatalogue& library, int output_idx) {
    try {
        const std::optional<MirrorPlan> plan = plan_for_source(library, output_idx);
        return plan && library.input_supported(plan->input, plan->sample_rate) &&
               library.output_supported(plan->output, plan->sample_rate);
    } catch (...) {
        return false;
    }
}

std::vector<int> playback_devices_labelled(DeviceCatalogue& library, const std::string& label) {
    std::vector<int> found;
    const int count = library.device_count();
    for (int idx = 0; idx < count; ++idx) {
        const DeviceInfo device = library.device_info(idx);
        if (device.max_output_channels > 0 && source_label(device) == label) found.push_back(idx);
    }
    return found;
}

std::optional<LabelledMirror> mirror_for_label(DeviceCatalogue& library, const std::string& label) {
    std::optional<LabelledMirror> first;
    std::vector<LabelledMirror> candidates;
    std::vector<FormatCheck> checks;
    for (const int idx : playback_devices_labelled(library, label)) {
        LabelledMirror mirror{idx, resolve_mirror(library, idx)};
        if (!first) first = mirror;
        const MirrorPlan* plan = std::get_if<MirrorPlan>(&mirror.resolved);
        if (!plan || !plan->unopenable.empty() || is_engine_stream(library.device_info(idx))) continue;
        add_checks(checks, *plan);
        candidates.push_back(std::move(mirror));
    }
    // One candidate needs no check before it is tried: opening it says what it refuses.
    if (candidates.size() > 1) {
        const std::vector<bool> supported = library.formats_supported(checks);
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (both_supported(supported, i)) return std::move(candidates[i]);
        }
    }
    return first;
}

SourceListing list_sources(DeviceCatalogue& library) {
    // Every candidate's two checks go to the library at once, after the scan.
    std::vector<SourceOption> candidates;
    std::vector<FormatCheck> checks;
    SourceListing listing;
    try {
        const int count = library.device_count();
        for (int idx = 0; idx < count; ++idx) {
            const DeviceInfo device = library.device_info(idx);
            if (device.max_output_channels <= 0) continue;
            const std::optional<MirrorPlan> plan = plan_for_source(library, idx);
            if (!plan) continue;
            candidates.push_back({source_label(device), idx});
            add_checks(checks, *plan);
        }
    } catch (const std::exception& e) {
        listing.failure = e.what();
    }
    if (!candidates.empty()) {
        try {
            const std::vector<bool> supported = library.formats_supported(checks);
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (both_supported(supported, i)) listing.options.push_back(candidates[i]);
            }
        } catch (const std::exception& e) {
            if (!listing.failure) listing.failure = e.what();
        }
    }
    return listing;
}

std::vector<SourceOption> get_output_devices(DeviceCatalogue& library, Console& console) {
    SourceListing listing = list_sources(library);
    say_listing_failure(listing, console);
    return std::move(listing.options);
}

}  // namespace brevanta
