#include "app/creation_time_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace brevanta {

namespace {
// Fixed English names: the text must read the same whatever the user's locale is,
// so strftime's %a / %b are not used.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

std::string creation_time_text(double seconds_since_epoch) {
    // Whole seconds, rounded down, so that x.9 s still shows second x.
    const auto whole = static_cast<std::time_t>(std::floor(seconds_since_epoch));
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &whole) != 0) return "?";
#else
    if (localtime_r(&whole, &local) == nullptr) return "?";
#endif
    const int wday = (local.tm_wday >= 0 && local.tm_wday < 7) ? local.tm_wday : 0;
    const int mon = (local.tm_mon >= 0 && local.tm_mon < 12) ? local.tm_mon : 0;
    char text[64];
    // Same layout as asctime: the day of the month is right-aligned in two characters.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kWeekdays[wday], kMonths[mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    return text;
}

}  // namespace brevanta
