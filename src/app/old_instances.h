#pragma once

#include "common/console.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta {

// One running process as the platform reports it.
struct ProcessRecord {
    long pid = 0;
    std::string name;          // executable name
    double create_time = 0.0;  // seconds since the epoch
};

// Thrown by terminate_process when the process is gone or may not be signalled.
class ProcessUnreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Platform layer (process_list_linux.cpp / process_list_win.cpp).
// Every process whose three values can be read; the others are skipped silently.
std::vector<ProcessRecord> list_processes();
// Forced, immediate termination. Throws ProcessUnreachable when the process no longer
// exists or access is refused, std::runtime_error on any other failure.
void terminate_process(long pid);

// Keeps the newest process whose name contains process_name (any case) and terminates
// the older ones, prompting on `console` after each attempt. Progress goes to standard output.
void kill_old_processes(std::string_view process_name, Console& console);

// The same with the platform layer supplied by the caller (tests use it to replay a process
// that ends between the scan and the termination).
using ProcessLister = std::function<std::vector<ProcessRecord>()>;
using ProcessTerminator = std::function<void(long pid)>;
void kill_old_processes(std::string_view process_name, const ProcessLister& lister,
                        const ProcessTerminator& terminator, Console& console);

// The executable name older copies are matched by.
#ifdef _WIN32
inline constexpr const char* kExecutableName = "Brevanta.exe";
#else
inline constexpr const char* kExecutableName = "brevanta";
#endif

}  // namespace brevanta
