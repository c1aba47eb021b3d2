#pragma once

#include <string>

namespace brevanta {

// Local time in the fixed English form "Www Mmm dd hh:mm:ss yyyy" (day right-aligned in two
// characters), independent of the locale.
std::string creation_time_text(double seconds_since_epoch);

}  // namespace brevanta
