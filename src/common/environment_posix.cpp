/*
 * Turns a getenv result into an optional path.
 */
#include "common/environment.h"

#include <cstdlib>

namespace brevanta {

std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    // Constructing a path from a null pointer would be undefined.
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace brevanta
