#pragma once

#include "audio/audio_library.h"
#include "audio/mirror_plan.h"
#include "audio/source_option.h"

#include <vector>

namespace brevanta {

// True when output_idx pairs with a recording end, its host API has a default output that is
// not the source itself, and both ends accept 32-bit float at the rate the mirror would use.
// Never throws.
bool _is_working_source(int output_idx);

// The selector's entries: every playback device that _is_working_source accepts, in index
// order, labelled "{name} ({channels}ch)". A failure is logged and ends the scan with the
// entries gathered so far. Never throws.
std::vector<SourceOption> get_output_devices();

}  // namespace brevanta
