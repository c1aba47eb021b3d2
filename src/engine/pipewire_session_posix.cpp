/*
 * Answers from the environment first; a non-empty remote name is enough, without touching the file
 * system.
 */
#include "engine/pipewire_session.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace brevanta {

bool pipewire_session_may_run() {
    if (const char* remote = std::getenv("PIPEWIRE_REMOTE"); remote && *remote) return true;
    const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
    // An empty variable counts as unset.
    if (!folder || !*folder) folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || !*folder) return false;
    struct stat socket {};
    // A plain file there does not count.
    return ::stat((std::string(folder) + "/pipewire-0").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

}  // namespace brevanta
