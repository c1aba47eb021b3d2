#pragma once

#include <optional>
#include <string>

#include "common/device_catalogue.h"

namespace brevanta {

// A virtual cable's playback end is named with the whole word "In" or "Input"; its recording
// end carries the same name with "Out" / "Output" in that place. The rewrite replaces the first
// such word only, case-sensitively, where word characters are Unicode letters and digits and
// '_'. Returns the lower-cased name up to the first " (" (the prefix a recording end's
// lower-cased name must start with), or nothing when the name has no such word.
std::optional<std::string> capture_name_prefix(const std::string& playback_name);

// The cable's recording end for the playback end output_idx: the first device of `library`, in
// index order, on the same host API, with recording channels, whose lower-cased name starts
// with the prefix; never an engine's stream (is_engine_stream). Library failures propagate to
// the caller.
std::optional<int> _find_capture_for_output(DeviceCatalogue& library, int output_idx);


}  // namespace brevanta
