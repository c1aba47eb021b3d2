#pragma once

#include "common/console.h"

namespace brevanta {

inline constexpr const char* kSelectPrompt = "Select Output Audio Channel Below.";

// Asks the user to pick a source: one line on standard output and the same text in the console.
void checkCoords(Console& console);

}  // namespace brevanta
