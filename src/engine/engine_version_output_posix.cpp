/*
 * Sends text through C stdio's standard output.
 */
#include "engine/engine_version.h"

#include <cstdio>

namespace brevanta {

bool write_to_caller(std::string_view text) {
    // Flushed because a buffered write can still fail later.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace brevanta
