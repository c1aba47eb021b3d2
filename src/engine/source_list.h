#pragma once

#include "common/device_catalogue.h"
#include "engine/mirror_resolution.h"
#include "common/source_option.h"
#include "common/console.h"

#include <optional>
#include <string>
#include <vector>

namespace brevanta {

// The entry's label for a playback device: "{name} ({channels}ch)", valid UTF-8.
std::string source_label(const DeviceInfo& device);

// True when output_idx is not an engine's stream (is_engine_stream), resolves into a mirror
// (resolve_mirror: it pairs with a recording end, its host API has a speaker that is not the
// source itself) and both ends accept 32-bit float at the rate the mirror would use. Never
// throws.
bool _is_working_source(DeviceCatalogue& library, int output_idx);

// The selector's entries: every playback device of `library` that _is_working_source accepts,
// in index order, labelled "{name} ({channels}ch)". The format checks of every candidate are
// asked in one call (DeviceCatalogue::formats_supported), after the scan. A failure ends the
// scan with the entries gathered so far (none when the checks could not be asked) and is the
// listing's failure. Never throws.
SourceListing list_sources(DeviceCatalogue& library);
// The entries of list_sources, its failure logged to `console` (say_listing_failure). Never
// throws.
std::vector<SourceOption> get_output_devices(DeviceCatalogue& library, Console& console);

// The playback devices of `library` whose entry would be labelled `label`, in index order. A
// failing library query throws.
std::vector<int> playback_devices_labelled(DeviceCatalogue& library, const std::string& label);

// The mirror of the entry labelled `label` as `library` lists it, without listing the entries:
// of the playback devices with that label, in index order, the first that _is_working_source
// accepts (the format checks of that label's devices only, in one call), else the first of them,
// whose resolution then says what stops it; none when no playback device has that label. Each
// device is resolved once. A failing library query throws.
struct LabelledMirror {
    int index = -1;
    MirrorResolution resolved;
};
std::optional<LabelledMirror> mirror_for_label(DeviceCatalogue& library, const std::string& label);

}  // namespace brevanta
