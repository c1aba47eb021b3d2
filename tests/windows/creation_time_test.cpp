// Creation times on Windows: what Toolhelp and GetProcessTimes report, as the text the older-copy
// lines show ("Www Mmm dd hh:mm:ss yyyy", local time, English names).
#include "app/creation_time_text.h"
#include "app/old_instances.h"
#include "windows_children.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

namespace brevanta {
namespace {

using testing::WindowsChildren;

// The text for a FILETIME worked out through Windows' own calendar functions.
std::string windows_local_text(const FILETIME& utc) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME utc_parts{}, local{};
    EXPECT_TRUE(FileTimeToSystemTime(&utc, &utc_parts));
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc_parts, &local));
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2u %02u:%02u:%02u %u", kDays[local.wDayOfWeek], kMonths[local.wMonth - 1],
                  local.wDay, local.wHour, local.wMinute, local.wSecond, local.wYear);
    return text;
}

double unix_seconds(const FILETIME& time) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(ticks) / 1e7 - 11'644'473'600.0;
}

TEST(CreationTime, ToolhelpRecordShowsTheProcessCreationTimeInTheFixedForm) {
    WindowsChildren children;
    const long pid = children.start(L"creation-time-child.exe");
    const FILETIME created = children.created(pid);

    const auto all = list_processes();
    const auto it = std::find_if(all.begin(), all.end(), [pid](const ProcessRecord& p) { return p.pid == pid; });
    ASSERT_NE(it, all.end()) << "Toolhelp did not list the child";
    EXPECT_EQ(it->name, "creation-time-child.exe");
    // Same instant as GetProcessTimes on the child's handle (double keeps ~0.2 us here).
    EXPECT_NEAR(it->create_time, unix_seconds(created), 1e-3);

    const std::string text = creation_time_text(it->create_time);
    EXPECT_EQ(text, windows_local_text(created));
    EXPECT_TRUE(std::regex_match(text, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                                  "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                  "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}")))
        << text;
}

// Fixed instants in UTC through the Windows build's localtime_s, against Windows' own calendar.
TEST(CreationTime, TextMatchesWindowsCalendarForFixedInstants) {
    const double instants[] = {
        86'400.0,          // the day after the epoch (any time zone stays after it)
        951'782'400.5,     // 2000-02-29, a leap day; the half second is dropped
        1'700'000'000.999, // rounds down, never up
        4'102'444'799.0,   // 2099-12-31 23:59:59
    };
    for (const double seconds : instants) {
        SCOPED_TRACE(seconds);
        const ULONGLONG ticks = static_cast<ULONGLONG>((std::floor(seconds) + 11'644'473'600.0) * 1e7);
        const FILETIME time{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
        EXPECT_EQ(creation_time_text(seconds), windows_local_text(time));
    }
}

}  // namespace
}  // namespace brevanta
