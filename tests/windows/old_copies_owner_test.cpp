// Older copies on Windows, the two ways a listed copy may not be the user's older copy: it runs
// as another user, or its id has been handed on to another process since the listing.
#include "app/creation_time_text.h"
#include "app/old_instances.h"
#include "app/prompt.h"
#include "support/kill_run.h"
#include "windows_children.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brevanta {
namespace {

using testing::KillRun;
using testing::run_kill_old_processes;
using testing::WindowsChildren;

constexpr DWORD kKilledExitCode = 9;
constexpr DWORD kEndWaitMs = 10'000;

std::vector<ProcessRecord> records(const std::vector<long>& pids) {
    const auto all = list_processes();
    std::vector<ProcessRecord> out;
    for (const long pid : pids) {
        for (const auto& p : all) {
            if (p.pid == pid) out.push_back(p);
        }
    }
    return out;
}

std::string describe(const ProcessRecord& p) {
    return "PID " + std::to_string(p.pid) + " (Created at " + creation_time_text(p.create_time) + ")";
}

// The lines a run prints for matches sorted newest first; outcomes[i] is the line after the
// (i + 1)-th kill, "" for none.
std::vector<std::string> expected_lines(const std::vector<ProcessRecord>& newest_first,
                                        const std::vector<std::string>& outcomes = {}) {
    std::vector<std::string> lines{"Newest process found: " + describe(newest_first[0])};
    for (std::size_t i = 1; i < newest_first.size(); ++i) {
        lines.push_back("Killing old process: " + describe(newest_first[i]));
        if (i - 1 < outcomes.size() && !outcomes[i - 1].empty()) lines.push_back(outcomes[i - 1]);
        lines.push_back("passing to coords");
        lines.push_back(kSelectPrompt);
    }
    lines.push_back("passing to check coords");
    return lines;
}

// The other token of this process's user: the limited one when this process runs elevated,
// the elevated one otherwise. Both name the same user.
HANDLE linked_token() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const BOOL ok = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    CloseHandle(own);
    return ok ? linked.LinkedToken : nullptr;
}

TOKEN_ELEVATION_TYPE elevation_type(HANDLE process) {
    HANDLE token = nullptr;
    TOKEN_ELEVATION_TYPE type{};
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return type;
    DWORD size = 0;
    GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    CloseHandle(token);
    return type;
}

// ---- Copies of other users --------------------------------------------------------------
//
// Only copies whose token names this process's user count: they are listed, one of them is the
// newest and the older ones are ended. Under Wine every process of a prefix runs as one user
// (S-1-5-21-0-0-0-1000) and nothing can start a process as another, so the half where another
// user's copy is left alone cannot be shown here; the Linux tests show it with a second user.
// What can be shown: a copy of the same user under its other token (elevated or limited, as
// when one copy was started "as administrator") is the user's own, whichever of the two is newer.
struct TokenCase {
    const char* what;
    bool newest_under_other_token;
};

const TokenCase kTokenCases[] = {
    {"the older copy runs under the user's other token", false},
    {"the newest copy runs under the user's other token", true},
};

TEST(OldCopiesOfTheUser, ACopyUnderTheUsersOtherTokenIsTheUsersOwn) {
    const HANDLE other_token = linked_token();
    ASSERT_NE(other_token, nullptr) << "this process's token has no linked token (error " << GetLastError() << ")";
    for (const auto& c : kTokenCases) {
        SCOPED_TRACE(c.what);
        WindowsChildren children;
        const long older = children.start(L"Brevanta.exe", c.newest_under_other_token ? nullptr : other_token);
        const long newest = children.start(L"Brevanta.exe", c.newest_under_other_token ? other_token : nullptr);
        const long under_other = c.newest_under_other_token ? newest : older;
        const long under_own = c.newest_under_other_token ? older : newest;
        ASSERT_NE(elevation_type(children.handle(under_other)), elevation_type(children.handle(under_own)))
            << "the copy did not get the other token";
        const auto started = records({newest, older});
        ASSERT_EQ(started.size(), 2u) << "a copy of the user was not listed";

        const KillRun run = run_kill_old_processes("Brevanta.exe", list_processes, terminate_process);

        EXPECT_EQ(run.lines, expected_lines(started));
        EXPECT_EQ(run.prompts, 1);
        DWORD code = 0;
        EXPECT_TRUE(children.ended(older, kEndWaitMs, code));
        EXPECT_EQ(code, kKilledExitCode);
        EXPECT_TRUE(children.survived(newest));
    }
    CloseHandle(other_token);
}

// ---- A listed id that now names another process ---------------------------------------------
//
// The listing says the copy was created at another time than the process that now has its id:
// the listed copy ended and its id went to another process. That process is not ended, and the
// run reports it like a copy that has already ended. The creation times differ by one FILETIME
// tick (100 ns), far below what the seconds shown could tell apart.
struct StampCase {
    const char* what;
    std::int64_t shift;  // FILETIME ticks from the live process's creation time to the listed one
};

const StampCase kStampCases[] = {
    {"listed as created before the live process", -1},
    {"listed as created after the live process", 1},
};

TEST(OldCopiesOfTheUser, AListedIdThatNowNamesAnotherProcessIsNotEnded) {
    for (const auto& c : kStampCases) {
        SCOPED_TRACE(c.what);
        WindowsChildren children;
        const long oldest = children.start(L"Brevanta.exe");
        const long middle = children.start(L"Brevanta.exe");
        const long newest = children.start(L"Brevanta.exe");
        auto listed = records({newest, middle, oldest});
        ASSERT_EQ(listed.size(), 3u);
        listed[1].start_stamp = static_cast<std::uint64_t>(static_cast<std::int64_t>(listed[1].start_stamp) + c.shift);

        const KillRun run = run_kill_old_processes("Brevanta.exe", [&] { return listed; }, terminate_process);

        EXPECT_EQ(run.lines, expected_lines(listed, {"Could not kill process PID " + std::to_string(middle) +
                                                         ". It might have already terminated.",
                                                     ""}));
        EXPECT_EQ(run.prompts, 2);
        DWORD code = 0;
        EXPECT_TRUE(children.ended(oldest, kEndWaitMs, code));  // listed truly: ended as before
        EXPECT_EQ(code, kKilledExitCode);
        EXPECT_TRUE(children.survived(middle));
        EXPECT_TRUE(children.survived(newest));
    }
}

}  // namespace
}  // namespace brevanta
