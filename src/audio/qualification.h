#pragma once

#include "audio/audio_library.h"
#include "audio/mirror_resolution.h"
#include "audio/source_option.h"
#include "common/console.h"

#include <vector>

namespace brevanta {

// True when output_idx is not an engine's stream (is_engine_stream), resolves into a mirror
// (resolve_mirror: it pairs with a recording end, its host API has a speaker that is not the
// source itself) and both ends accept 32-bit float at the rate the mirror would use. Never
// throws.
bool _is_working_source(AudioLibrary& library, int output_idx);

// The selector's entries: every playback device of `library` that _is_working_source accepts,
// in index order, labelled "{name} ({channels}ch)". A failure is logged to `console` and ends
// the scan with the entries gathered so far. Never throws.
std::vector<SourceOption> get_output_devices(AudioLibrary& library, Console& console);

}  // namespace brevanta
