#include "app/old_instances.h"

#include "child_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace brevanta {
namespace {

using testing::ChildProcesses;

std::optional<ProcessRecord> find_pid(long pid) {
    const auto all = list_processes();
    const auto it = std::find_if(all.begin(), all.end(), [pid](const ProcessRecord& p) { return p.pid == pid; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

TEST(ListProcesses, ReportsThisProcessWithItsStartTime) {
    const auto self = find_pid(getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->name, "process_tests");
    // Boot time plus start ticks must land on the real clock: some time before now, and not
    // before the test program could have been started.
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_LE(self->create_time, now + 1.0);
    EXPECT_GT(self->create_time, now - 3600.0);
}

struct NameCase {
    const char* file_name;
    const char* argv0;  // empty: the full path of the file
    const char* expected;
};

// comm holds at most 15 characters; the longer name is taken from argv[0] only when it
// continues the comm text.
const NameCase kNameCases[] = {
    {"Brevanta.exe", "", "Brevanta.exe"},
    {"sleep (x) y)", "", "sleep (x) y)"},                       // spaces and parens inside comm
    {"exactly15chars_", "", "exactly15chars_"},                 // at the limit, not cut
    {"a_very_long_program_name.exe", "", "a_very_long_program_name.exe"},
    {"a_very_long_other_name", "renamed-by-itself", "a_very_long_oth"},  // argv[0] is no continuation
    {"xBrevanta.exe.bak", "xBrevanta.exe.bak", "xBrevanta.exe.bak"},    // bare argv[0], no folder
};

TEST(ListProcesses, NamesProcessesByTheirExecutable) {
    ChildProcesses children;
    for (const auto& c : kNameCases) {
        const double before = static_cast<double>(std::time(nullptr));
        const pid_t pid = children.start(c.file_name, c.argv0);
        const auto record = find_pid(pid);
        ASSERT_TRUE(record.has_value()) << c.file_name;
        EXPECT_EQ(record->name, c.expected) << c.file_name;
        EXPECT_GE(record->create_time, before - 1.0) << c.file_name;
        EXPECT_LE(record->create_time, static_cast<double>(std::time(nullptr)) + 1.0) << c.file_name;
    }
}

TEST(ListProcesses, LaterStartMeansLaterCreationTime) {
    ChildProcesses children;
    const pid_t first = children.start("first");
    ChildProcesses::wait_past_start_of(first);
    const pid_t second = children.start("second");
    const auto a = find_pid(first);
    const auto b = find_pid(second);
    ASSERT_TRUE(a && b);
    EXPECT_GT(b->create_time, a->create_time);
    EXPECT_LT(b->create_time - a->create_time, 5.0);
}

TEST(ListProcesses, SkipsZombies) {
    ChildProcesses children;
    const pid_t zombie = children.start_zombie();
    EXPECT_FALSE(find_pid(zombie).has_value());
}

TEST(TerminateProcess, KillsWithSignalNine) {
    ChildProcesses children;
    const pid_t pid = children.start("victim");
    terminate_process(pid);
    EXPECT_TRUE(children.ended_by_signal(pid, SIGKILL));
}

TEST(TerminateProcess, ReportsAProcessThatIsGoneAsUnreachable) {
    ChildProcesses children;
    const pid_t pid = children.start("gone");
    children.kill_and_reap(pid);
    EXPECT_THROW(terminate_process(pid), ProcessUnreachable);
}

}  // namespace
}  // namespace brevanta
