/*
 * Widens the pid_t from getpid to the shared long return type.
 */
#include "common/process_id.h"

#include <unistd.h>

namespace brevanta {

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace brevanta
