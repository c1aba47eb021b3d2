#pragma once

#include <filesystem>

namespace brevanta {

// The per-user data folder, "Brevanta" inside:
//   - $LOCALAPPDATA when that variable is set (set but empty: the current working folder,
//     so the result is the relative path "Brevanta");
//   - otherwise the home folder on Windows (%USERPROFILE%), and on other systems
//     $XDG_DATA_HOME when set and non-empty, else ~/.local/share.
// On Windows the path uses backslashes throughout.
std::filesystem::path data_folder();

}  // namespace brevanta
