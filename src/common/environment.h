#pragma once

#include <filesystem>
#include <optional>

namespace brevanta {

// An environment variable read as a path: nothing when it is unset, an empty path when it is
// set but empty. On Windows the value is read as UTF-16 from the process environment, so
// folder names with any letters survive (environment_win.cpp / environment_posix.cpp).
std::optional<std::filesystem::path> environment_path(const char* name);

}  // namespace brevanta
