#pragma once

#include "common/console.h"

#include <cstdint>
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
    // The creation time exactly as the system keeps it (Linux: clock ticks since boot; Windows:
    // FILETIME, 100 ns units since 1601). Termination compares this value, never the rounded
    // seconds, with the live process to make sure the id still names the listed process.
    std::uint64_t start_stamp = 0;
};

// Thrown by terminate_process when the process is gone, its id now names another process,
// or it may not be signalled.
class ProcessUnreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Platform layer (process_list_linux.cpp / process_list_win.cpp).
// Every process of the calling user whose values can be read; the others are skipped silently.
// The user is the real user id on Linux and the user of the process token on Windows.
std::vector<ProcessRecord> list_processes();
// Forced, immediate termination of the listed process. The process is pinned first (a pidfd, a
// process handle) and its creation time compared with the listed start_stamp; only then is it
// ended, through the pin. Throws ProcessUnreachable when the process no longer exists, its id
// now names another process (nothing is signalled then) or access is refused;
// std::runtime_error on any other failure.
void terminate_process(const ProcessRecord& process);

// Keeps the newest process whose name contains process_name (any case) and terminates
// the older ones, prompting on `console` after each attempt. Progress goes to standard output.
void kill_old_processes(std::string_view process_name, Console& console);

// The same with the platform layer supplied by the caller (tests use it to replay a process
// that ends between the scan and the termination, or whose id was given to another process).
using ProcessLister = std::function<std::vector<ProcessRecord>()>;
using ProcessTerminator = std::function<void(const ProcessRecord& process)>;
void kill_old_processes(std::string_view process_name, const ProcessLister& lister,
                        const ProcessTerminator& terminator, Console& console);

// The executable name older copies are matched by.
#ifdef _WIN32
inline constexpr const char* kExecutableName = "Brevanta.exe";
#else
inline constexpr const char* kExecutableName = "brevanta";
#endif

}  // namespace brevanta
