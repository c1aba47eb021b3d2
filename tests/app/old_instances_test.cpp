#include "app/old_instances.h"

#include "app/creation_time_text.h"
#include "app/prompt.h"
#include "child_processes.h"
#include "support/kill_run.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <cstdint>

#include <signal.h>
#include <unistd.h>

namespace brevanta {
namespace {

using testing::ChildProcesses;
using testing::KillRun;
using testing::RecordingConsole;
using testing::run_kill_old_processes;
using testing::split_lines;

std::string when(const ProcessRecord& p) {
    return "(Created at " + creation_time_text(p.create_time) + ")";
}

// The lines a run prints for matches already sorted newest first, each kill having the given outcome.
std::vector<std::string> expected_lines(const std::vector<ProcessRecord>& newest_first,
                                        const std::vector<std::string>& outcomes = {}) {
    std::vector<std::string> lines{"Newest process found: PID " + std::to_string(newest_first[0].pid) + " " +
                                   when(newest_first[0])};
    for (std::size_t i = 1; i < newest_first.size(); ++i) {
        const auto& p = newest_first[i];
        lines.push_back("Killing old process: PID " + std::to_string(p.pid) + " " + when(p));
        if (i - 1 < outcomes.size() && !outcomes[i - 1].empty()) lines.push_back(outcomes[i - 1]);
        lines.push_back("passing to coords");
        lines.push_back(kSelectPrompt);
    }
    lines.push_back("passing to check coords");
    return lines;
}

// ---- Against real processes -------------------------------------------------------------

class KillOldProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        // The run kills every match on the machine; a stray one would make the outcome unclear.
        for (const auto& p : list_processes()) {
            std::string lower = p.name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            ASSERT_EQ(lower.find("brevanta"), std::string::npos)
                << "another process named like the program runs: PID " << p.pid << " " << p.name;
        }
    }

    // Starts copies in different clock ticks so their creation times differ.
    std::vector<pid_t> start_spaced(const std::vector<std::string>& names) {
        std::vector<pid_t> pids;
        for (const auto& name : names) {
            if (!pids.empty()) ChildProcesses::wait_past_start_of(pids.back());
            pids.push_back(children_.start(name));
        }
        return pids;
    }

    // The records list_processes gives for the pids, in the order given.
    static std::vector<ProcessRecord> records(const std::vector<pid_t>& pids) {
        const auto all = list_processes();
        std::vector<ProcessRecord> out;
        for (const pid_t pid : pids) {
            const auto it = std::find_if(all.begin(), all.end(), [pid](const ProcessRecord& p) { return p.pid == pid; });
            if (it != all.end()) out.push_back(*it);
        }
        return out;
    }

    ChildProcesses children_;
};

TEST_F(KillOldProcesses, KeepsTheNewestCopyAndKillsTheOthersNewestFirst) {
    const auto pids = start_spaced({"Brevanta.exe", "Brevanta.exe", "Brevanta.exe"});
    const auto started = records({pids[2], pids[1], pids[0]});
    ASSERT_EQ(started.size(), 3u);

    const KillRun run = run_kill_old_processes("Brevanta.exe");

    EXPECT_EQ(run.lines, expected_lines(started));
    EXPECT_EQ(run.prompts, 2);
    EXPECT_TRUE(children_.running(pids[2]));
    EXPECT_TRUE(children_.ended_by_signal(pids[1], SIGKILL));
    EXPECT_TRUE(children_.ended_by_signal(pids[0], SIGKILL));
}

// Matching is by containment, in any case. Linux keeps only 15 characters of a name in
// comm, so the longer names also check that the full executable name is used.
struct MatchCase {
    const char* file_name;
    bool matches;
};

const MatchCase kMatchCases[] = {
    {"Brevanta.exe", true},
    {"BREVANTA.EXE", true},
    {"brevanta.exe", true},
    {"xBrevanta.exe.bak", true},
    {"old-copy-of-Brevanta.exe", true},
    {"Brevanta.ex", false},
    {"Brevanta-exe", false},
    {"Brevanta", false},
};

TEST_F(KillOldProcesses, MatchesNamesContainingTheWantedNameInAnyCase) {
    for (const auto& c : kMatchCases) {
        SCOPED_TRACE(c.file_name);
        const auto pids = start_spaced({c.file_name, c.file_name});
        const auto started = records({pids[1], pids[0]});
        ASSERT_EQ(started.size(), 2u);

        const KillRun run = run_kill_old_processes("Brevanta.exe");

        if (c.matches) {
            EXPECT_EQ(run.lines, expected_lines(started));
            EXPECT_EQ(run.prompts, 1);
            EXPECT_TRUE(children_.ended_by_signal(pids[0], SIGKILL));
        } else {
            EXPECT_EQ(run.lines, std::vector<std::string>{"No processes found matching 'Brevanta.exe'."});
            EXPECT_EQ(run.prompts, 0);
            EXPECT_TRUE(children_.running(pids[0]));
        }
        EXPECT_TRUE(children_.running(pids[1]));
        for (const pid_t pid : pids) children_.kill_and_reap(pid);
    }
}

TEST_F(KillOldProcesses, SpellingOfTheWantedNameDoesNotMatter) {
    const auto pids = start_spaced({"Brevanta.exe", "Brevanta.exe"});
    const KillRun run = run_kill_old_processes("bREVANTA.EXE");
    EXPECT_EQ(run.prompts, 1);
    EXPECT_TRUE(children_.ended_by_signal(pids[0], SIGKILL));
    EXPECT_TRUE(children_.running(pids[1]));
}

TEST_F(KillOldProcesses, ReportsWhenNothingMatches) {
    const KillRun run = run_kill_old_processes("Brevanta.exe");
    EXPECT_EQ(run.lines, std::vector<std::string>{"No processes found matching 'Brevanta.exe'."});
    EXPECT_EQ(run.prompts, 0);
}

TEST_F(KillOldProcesses, AProcessThatEndedAfterTheScanIsReportedAndTheRunGoesOn) {
    const auto pids = start_spaced({"Brevanta.exe", "Brevanta.exe", "Brevanta.exe"});
    auto scanned = list_processes();
    // The middle copy ends on its own between the scan and the kill.
    children_.kill_and_reap(pids[1]);
    const auto started = records({pids[2], pids[0]});
    ASSERT_EQ(started.size(), 2u);
    const auto stale = std::find_if(scanned.begin(), scanned.end(), [&](const ProcessRecord& p) { return p.pid == pids[1]; });
    ASSERT_NE(stale, scanned.end());

    const KillRun run = run_kill_old_processes("Brevanta.exe", [&] { return scanned; }, terminate_process);

    EXPECT_EQ(run.lines,
              expected_lines({started[0], *stale, started[1]},
                             {"Could not kill process PID " + std::to_string(pids[1]) +
                                  ". It might have already terminated.",
                              ""}));
    EXPECT_EQ(run.prompts, 2);
    EXPECT_TRUE(children_.ended_by_signal(pids[0], SIGKILL));
    EXPECT_TRUE(children_.running(pids[2]));
}

// The listed id now names another process (the listed one ended and its id was handed on): the
// live process is left alone and reported like one that has ended; the run goes on.
TEST_F(KillOldProcesses, AListedIdThatNowNamesAnotherProcessIsNotSignalled) {
    struct StampCase {
        const char* what;
        long long shift;  // clock ticks between the listed start and the live process's start
    };
    const StampCase cases[] = {{"listed as started before the live process", -1}, {"listed as started after it", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pids = start_spaced({"Brevanta.exe", "Brevanta.exe", "Brevanta.exe"});
        auto listed = records({pids[2], pids[1], pids[0]});
        ASSERT_EQ(listed.size(), 3u);
        // The middle copy is listed with another start time than the process now under its id.
        listed[1].start_stamp = static_cast<std::uint64_t>(static_cast<long long>(listed[1].start_stamp) + c.shift);

        const KillRun run = run_kill_old_processes("Brevanta.exe", [&] { return listed; }, terminate_process);

        EXPECT_EQ(run.lines, expected_lines(listed, {"Could not kill process PID " + std::to_string(pids[1]) +
                                                         ". It might have already terminated.",
                                                     ""}));
        EXPECT_EQ(run.prompts, 2);
        EXPECT_TRUE(children_.ended_by_signal(pids[0], SIGKILL));  // listed truly: ended as before
        EXPECT_TRUE(children_.survived(pids[1]));
        EXPECT_TRUE(children_.survived(pids[2]));
    }
}

// ---- Copies of other users -----------------------------------------------------------------

// "(Created at …)" cut from every line: which copies are named and in what order is what these
// cases check; the time text is checked above.
std::vector<std::string> without_times(std::vector<std::string> lines) {
    for (auto& line : lines) {
        const auto at = line.find(" (Created at ");
        if (at != std::string::npos) line.erase(at);
    }
    return lines;
}

// A copy started by another user is not listed, not counted as the newest and not ended, in both
// directions: the scanning copy as root with copies of user 65534 around, and the reverse. Its
// own older copy is ended as before. The copies are started interleaved, the other user's last.
struct OwnerCase {
    const char* what;
    bool scanner_is_root;
};

const OwnerCase kOwnerCases[] = {
    {"root scans among copies of user 65534", true},
    {"user 65534 scans among copies of root", false},
};

TEST_F(KillOldProcesses, CopiesOfOtherUsersAreNeitherNewestNorEnded) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run copies as another user";
    for (const auto& c : kOwnerCases) {
        SCOPED_TRACE(c.what);
        const auto start_own = [&] {
            return c.scanner_is_root ? children_.start("Brevanta.exe")
                                     : children_.start_as("Brevanta.exe", testing::kOtherUser, testing::kOtherGroup);
        };
        const auto start_other = [&] {
            return c.scanner_is_root ? children_.start_as("Brevanta.exe", testing::kOtherUser, testing::kOtherGroup)
                                     : children_.start("Brevanta.exe");
        };
        const pid_t own_old = start_own();
        ChildProcesses::wait_past_start_of(own_old);
        const pid_t other_old = start_other();
        ChildProcesses::wait_past_start_of(other_old);
        const pid_t own_new = start_own();
        ChildProcesses::wait_past_start_of(own_new);
        const pid_t other_newest = start_other();

        std::vector<std::string> printed;
        if (c.scanner_is_root) {
            const KillRun run = run_kill_old_processes("Brevanta.exe");
            printed = run.lines;
            EXPECT_EQ(run.prompts, 1);
        } else {
            printed = split_lines(testing::run_as_user(testing::kOtherUser, testing::kOtherGroup,
                                                       [] {
                                                           RecordingConsole console;
                                                           kill_old_processes("Brevanta.exe", console);
                                                       }));
        }

        EXPECT_EQ(without_times(printed), without_times(expected_lines({{own_new, "", 0.0}, {own_old, "", 0.0}})));
        EXPECT_TRUE(children_.ended_by_signal(own_old, SIGKILL));
        EXPECT_TRUE(children_.survived(own_new));
        EXPECT_TRUE(children_.survived(other_old));
        EXPECT_TRUE(children_.survived(other_newest));
    }
}

// ---- Ordering and failure paths, with the platform layer replaced ---------------------------

struct ScriptedCase {
    const char* what;
    std::vector<ProcessRecord> listed;
    std::map<long, int> failures;     // pid -> 1: unreachable, 2: other error
    std::vector<long> expected_order;  // newest first
    std::vector<std::string> outcomes;  // per kill, "" for success
};

TEST(KillOldProcessesScripted, SortsNewestFirstAndReportsEachOutcome) {
    const std::vector<ScriptedCase> cases = {
        {"sorted by time, not by listing order",
         {{10, "Brevanta.exe", 300.0}, {11, "Brevanta.exe", 100.0}, {12, "Brevanta.exe", 500.0}},
         {},
         {12, 10, 11},
         {"", ""}},
        {"equal times keep the listing order",
         {{20, "Brevanta.exe", 100.0}, {21, "Brevanta.exe", 200.0}, {22, "brevanta.exe", 100.0}, {23, "B.exe", 900.0}},
         {},
         {21, 20, 22},
         {"", ""}},
        {"unreachable and failing kills do not stop the run",
         {{30, "Brevanta.exe", 1.0}, {31, "Brevanta.exe", 2.0}, {32, "Brevanta.exe", 3.0}, {33, "Brevanta.exe", 4.0}},
         {{32, 1}, {31, 2}},
         {33, 32, 31, 30},
         {"Could not kill process PID 32. It might have already terminated.",
          "Error killing process PID 31: Operation not supported", ""}},
        {"a single copy kills nothing", {{40, "Brevanta.exe", 1.0}}, {}, {40}, {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<long> killed;
        const auto terminator = [&](const ProcessRecord& p) {
            killed.push_back(p.pid);
            const auto failure = c.failures.find(p.pid);
            if (failure == c.failures.end()) return;
            if (failure->second == 1) throw ProcessUnreachable("No such process");
            throw std::runtime_error("Operation not supported");
        };

        const KillRun run = run_kill_old_processes("Brevanta.exe", [&] { return c.listed; }, terminator);

        std::vector<ProcessRecord> ordered;
        for (const long pid : c.expected_order) {
            ordered.push_back(*std::find_if(c.listed.begin(), c.listed.end(),
                                            [pid](const ProcessRecord& p) { return p.pid == pid; }));
        }
        EXPECT_EQ(run.lines, expected_lines(ordered, c.outcomes));
        EXPECT_EQ(killed, std::vector<long>(c.expected_order.begin() + 1, c.expected_order.end()));
        EXPECT_EQ(run.prompts, static_cast<int>(c.expected_order.size()) - 1);
    }
}

}  // namespace
}  // namespace brevanta
