// Older copies of the program on Windows: real processes listed through Toolhelp and ended with
// TerminateProcess.
#include "app/creation_time_text.h"
#include "app/old_instances.h"
#include "app/prompt.h"
#include "support/kill_run.h"
#include "windows_children.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace brevanta {
namespace {

using testing::KillRun;
using testing::run_kill_old_processes;
using testing::WindowsChildren;

// TerminateProcess's exit code for the copies it ends.
constexpr DWORD kKilledExitCode = 9;
constexpr DWORD kEndWaitMs = 10'000;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<ProcessRecord> records(const std::vector<long>& pids) {
    const auto all = list_processes();
    std::vector<ProcessRecord> out;
    for (const long pid : pids) {
        const auto it = std::find_if(all.begin(), all.end(), [pid](const ProcessRecord& p) { return p.pid == pid; });
        if (it != all.end()) out.push_back(*it);
    }
    return out;
}

std::string describe(const ProcessRecord& p) {
    return "PID " + std::to_string(p.pid) + " (Created at " + creation_time_text(p.create_time) + ")";
}

// The lines a run prints for matches sorted newest first, every kill succeeding.
std::vector<std::string> expected_lines(const std::vector<ProcessRecord>& newest_first) {
    std::vector<std::string> lines{"Newest process found: " + describe(newest_first[0])};
    for (std::size_t i = 1; i < newest_first.size(); ++i) {
        lines.push_back("Killing old process: " + describe(newest_first[i]));
        lines.push_back("passing to coords");
        lines.push_back(kSelectPrompt);
    }
    lines.push_back("passing to check coords");
    return lines;
}

class OldCopies : public ::testing::Test {
protected:
    void SetUp() override {
        // The run ends every match in this Windows session; a stray one would blur the outcome.
        for (const auto& p : list_processes()) {
            ASSERT_EQ(lower(p.name).find("brevanta"), std::string::npos)
                << "another process named like the program runs: PID " << p.pid << " " << p.name;
        }
    }

    WindowsChildren children_;
};

TEST_F(OldCopies, KeepsTheNewestCopyAndEndsTheOthersNewestFirst) {
    const long oldest = children_.start(L"Brevanta.exe");
    const long middle = children_.start(L"Brevanta.exe");
    const long newest = children_.start(L"Brevanta.exe");
    const auto started = records({newest, middle, oldest});
    ASSERT_EQ(started.size(), 3u) << "Toolhelp did not list all three copies";
    for (const auto& p : started) EXPECT_EQ(p.name, "Brevanta.exe");

    const KillRun run = run_kill_old_processes("Brevanta.exe");

    EXPECT_EQ(run.lines, expected_lines(started));
    EXPECT_EQ(run.prompts, 2);
    DWORD code = 0;
    EXPECT_TRUE(children_.ended(middle, kEndWaitMs, code));
    EXPECT_EQ(code, kKilledExitCode);
    EXPECT_TRUE(children_.ended(oldest, kEndWaitMs, code));
    EXPECT_EQ(code, kKilledExitCode);
    EXPECT_TRUE(children_.running(newest));
}

// Names match by containment, in any case.
struct MatchCase {
    const wchar_t* file_name;
    bool matches;
};

const MatchCase kMatchCases[] = {
    {L"BREVANTA.EXE", true},
    {L"brevanta.exe", true},
    {L"old-copy-of-Brevanta.exe", true},
    {L"Brevanta.exe.old.exe", true},
    {L"Brevanta-exe.exe", false},
    {L"Brevant.exe", false},
};

TEST_F(OldCopies, MatchesNamesContainingTheWantedNameInAnyCase) {
    for (const auto& c : kMatchCases) {
        std::string name(c.file_name, c.file_name + std::wcslen(c.file_name));  // ASCII names
        SCOPED_TRACE(name);
        WindowsChildren children;
        const long older = children.start(c.file_name);
        const long newer = children.start(c.file_name);
        const auto started = records({newer, older});
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(started[0].name, name);

        const KillRun run = run_kill_old_processes("Brevanta.exe");

        if (c.matches) {
            EXPECT_EQ(run.lines, expected_lines(started));
            DWORD code = 0;
            EXPECT_TRUE(children.ended(older, kEndWaitMs, code));
            EXPECT_EQ(code, kKilledExitCode);
        } else {
            EXPECT_EQ(run.lines, std::vector<std::string>{"No processes found matching 'Brevanta.exe'."});
            EXPECT_TRUE(children.running(older));
        }
        EXPECT_TRUE(children.running(newer));
    }
}

// Ending a copy that has already exited. Windows refuses it (the pid is gone, or the exiting
// process denies access), which terminate_process reports as ProcessUnreachable. Wine differs:
// while any handle to the ended process is open, and for about 100 ms after the last one
// closes, it reports success. Both are allowed; any other failure is not.
TEST_F(OldCopies, EndingACopyThatAlreadyExitedIsNoError) {
    const long pid = children_.start(L"Brevanta.exe");
    const auto listed = records({pid});
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_NO_THROW(terminate_process(listed[0]));
    DWORD code = 0;
    ASSERT_TRUE(children_.ended(pid, kEndWaitMs, code));
    EXPECT_EQ(code, kKilledExitCode);

    for (const bool handle_open : {true, false}) {
        SCOPED_TRACE(handle_open ? "a handle to it is open" : "no handle to it is open");
        if (!handle_open) children_.release(pid);
        try {
            terminate_process(listed[0]);
            std::printf("terminate_process(%ld) on an ended process returned success (Wine's behaviour)\n", pid);
        } catch (const ProcessUnreachable& error) {
            std::printf("terminate_process(%ld) on an ended process: unreachable (%s)\n", pid, error.what());
        } catch (const std::exception& error) {
            ADD_FAILURE() << "unexpected failure: " << error.what();
        }
    }
}

}  // namespace
}  // namespace brevanta
