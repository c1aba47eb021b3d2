#pragma once

#include "common/device_catalogue.h"
#include "engine/mirror_plan.h"

#include <variant>

namespace brevanta {

// Why a playback end cannot be mirrored.
enum class MirrorRefusal {
    no_recording_end,    // its name pairs with no recording device of its own host API
    no_default_speaker,  // its host API has no default output device
    speaker_is_source,   // it is its host API's default output device itself
};

using MirrorResolution = std::variant<MirrorPlan, MirrorRefusal>;

// Resolves the playback end source_idx into the mirror that would be opened for it, or says why
// there is none. The recording end is the cable's other end (_find_capture_for_output), the
// speaker the host API's default output device (never an engine's stream: is_engine_stream; in
// its place the host API's first playback device that is not one), the stream settings those
// of plan_mirror. Both
// source qualification and the mirror itself go through here. A failing library query throws.
MirrorResolution resolve_mirror(DeviceCatalogue& library, int source_idx);

}  // namespace brevanta
