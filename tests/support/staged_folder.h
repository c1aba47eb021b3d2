#pragma once
// A folder for what a test hands to another user: the executable that user runs and the files it
// reads. The checkout and its build tree may sit where only their owner may enter (a private
// temporary folder, a home folder), so the test copies those files here instead. The folder is
// made where that user can reach it and where programs may be run (not on a noexec mount):
// $TMPDIR first, then the system's shared temporary folders. It goes away with everything in it.
// Header-only.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevanta::testing {

class StagedFolder {
public:
    // A folder that `user` can enter and run programs from (when the caller may become that user;
    // otherwise one the caller can use).
    explicit StagedFolder(uid_t user) {
        std::vector<std::filesystem::path> parents;
        std::error_code ignored;
        if (const auto temp = std::filesystem::temp_directory_path(ignored); !ignored) parents.push_back(temp);
        for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"}) parents.emplace_back(shared);
        std::string tried;
        for (const auto& parent : parents) {
            std::string pattern = (parent / "bv-stage-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) {
                tried += "\n  " + parent.string() + ": cannot create a folder";
                continue;
            }
            const std::filesystem::path folder = pattern;
            struct statvfs fs {};
            const bool exec_allowed = statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_NOEXEC) == 0;
            if (exec_allowed && chmod(folder.c_str(), 0755) == 0 && reachable_by(user, folder)) {
                path_ = folder;
                return;
            }
            tried += "\n  " + parent.string() + (exec_allowed ? ": user " + std::to_string(user) + " cannot enter it"
                                                              : ": mounted noexec");
            std::filesystem::remove_all(folder, ignored);
        }
        throw std::runtime_error("no folder that user " + std::to_string(user) + " can reach:" + tried);
    }
    ~StagedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // Copies `file` in under its own name, readable (and, if it was, executable) by everyone.
    std::filesystem::path add(const std::filesystem::path& file) {
        const std::filesystem::path copy = path_ / file.filename();
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        const bool executable = access(file.c_str(), X_OK) == 0;
        chmod(copy.c_str(), executable ? 0755 : 0644);
        return copy;
    }

    const std::filesystem::path& path() const { return path_; }

private:
    // Whether `user` can enter `folder` and everything above it: a child takes that user's ids
    // and tries. When the caller cannot become that user, the caller's own access is what counts.
    static bool reachable_by(uid_t user, const std::filesystem::path& folder) {
        if (geteuid() != 0 || user == geteuid()) return access(folder.c_str(), R_OK | X_OK) == 0;
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
            _exit(access(folder.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::filesystem::path path_;
};

}  // namespace brevanta::testing
