/*
 * Converts the unsigned DWORD process id to the interface's signed long.
 */
#include "common/process_id.h"

#include <windows.h>

namespace brevanta {

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace brevanta
