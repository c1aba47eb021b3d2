#pragma once

#include "support/staged_folder.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace brevanta::testing {

// The unprivileged user and group tests run other users' processes as.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// Runs copies of the sleeper under chosen executable names from a temporary folder where programs
// may run and, for a root caller, the other user may enter ($TMPDIR may be mounted noexec).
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
    // The same as the user `uid` (group `gid`); needs root. The folder is opened to every user
    // for it, so it must lie where that user can reach it (TMPDIR is honoured).
    pid_t start_as(const std::string& file_name, uid_t uid, gid_t gid);
    // Starts a program that exits at once and is left unreaped (a zombie).
    pid_t start_zombie();

    // Waits (bounded) until the clock that start times are kept in (clock ticks since boot) has
    // passed the tick in which `pid` started: a program started next has a later creation time.
    static void wait_past_start_of(pid_t pid);

    // Waits (bounded) for the child to end; true when it died of `signal`.
    bool ended_by_signal(pid_t pid, int signal);
    // True while the child runs (exists and has not ended).
    bool running(pid_t pid);
    // Ends the child with SIGTERM; true when that is what it died of. A signal sent to it before
    // (a SIGKILL still on its way) decides its end instead, so this also shows that the child had
    // not been signalled.
    bool survived(pid_t pid);
    // Kills the child (if it still runs) and reaps it.
    void kill_and_reap(pid_t pid);

    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    std::filesystem::path stage(const std::string& file_name);
    void forget(pid_t pid);
    StagedFolder folder_;
    std::vector<pid_t> children_;
};

// Runs `body` in a forked child that has become the user `uid` (group `gid`, no supplementary
// groups) and returns what it wrote to standard output. Throws when the child cannot become
// that user or does not exit normally with status 0. Needs root.
std::string run_as_user(uid_t uid, gid_t gid, const std::function<void()>& body);

}  // namespace brevanta::testing
