#pragma once

#include <string_view>

namespace brevanta {

// Writes one diagnostic line to standard output and flushes it. Lines written from
// different threads never interleave. Never call this from the audio callback.
void print_line(std::string_view line);

}  // namespace brevanta
