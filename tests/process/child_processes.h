#pragma once

#include "support/staged_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace brevanta::testing {

// Runs copies of the sleeper under chosen executable names from a private temporary folder.
// Whatever is still running when the object goes away is killed and reaped.
class ChildProcesses {
public:
    ChildProcesses();
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts the sleeper as `file_name` (copied on first use). argv[0] is the full path unless
    // `argv0` is given. Returns once the new program runs.
    pid_t start(const std::string& file_name, const std::string& argv0 = {});
    // Starts a program that exits at once and is left unreaped (a zombie).
    pid_t start_zombie();

    // Waits (bounded) until the clock that start times are kept in (clock ticks since boot) has
    // passed the tick in which `pid` started: a program started next has a later creation time.
    static void wait_past_start_of(pid_t pid);

    // Waits (bounded) for the child to end; true when it died of `signal`.
    bool ended_by_signal(pid_t pid, int signal);
    // True while the child runs (exists and has not ended).
    bool running(pid_t pid);
    // Kills the child (if it still runs) and reaps it.
    void kill_and_reap(pid_t pid);

    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    void forget(pid_t pid);
    StagedFolder folder_;
    std::vector<pid_t> children_;
};

}  // namespace brevanta::testing
