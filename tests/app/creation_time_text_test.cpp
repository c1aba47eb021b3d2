#include "app/creation_time_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace brevanta {
namespace {

// Restores TZ and the locale after each case.
class CreationTimeText : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
        saved_locale_ = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override {
        if (saved_tz_) setenv("TZ", saved_tz_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        std::setlocale(LC_ALL, saved_locale_.c_str());
    }
    static void use_time_zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // A locale whose day and month names are not English; empty when none can be had.
    static std::string use_foreign_locale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "es_ES.UTF-8"}) {
            if (const char* set = std::setlocale(LC_ALL, name)) return set;
        }
        // Fall back to the German locale compiled into the build tree.
        if (std::string(BV_TEST_LOCALE_DIR).empty()) return {};
        setenv("LOCPATH", BV_TEST_LOCALE_DIR, 1);
        const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
        unsetenv("LOCPATH");
        return set ? set : "";
    }

private:
    std::optional<std::string> saved_tz_;
    std::string saved_locale_;
};

struct TimeCase {
    const char* tz;
    double seconds;
    const char* expected;
};

const TimeCase kCases[] = {
    {"UTC", 0.0, "Thu Jan  1 00:00:00 1970"},
    {"UTC", 1796107264.0, "Tue Dec  1 06:41:04 2026"},     // single-digit day: two spaces before it
    {"UTC", 1709210096.0, "Thu Feb 29 12:34:56 2024"},     // double-digit day, leap day
    {"UTC", 946684799.999, "Fri Dec 31 23:59:59 1999"},    // a fraction never rounds up to the next second
    {"JST-9", 0.0, "Thu Jan  1 09:00:00 1970"},            // local time, not UTC
    {"EST5", 1796107264.0, "Tue Dec  1 01:41:04 2026"},
    {"<-10>10", 1709210096.0, "Thu Feb 29 02:34:56 2024"},  // date moves back across midnight
    {"<+14>-14", 946684799.0, "Sat Jan  1 13:59:59 2000"},  // and forward across the year
};

TEST_F(CreationTimeText, FormatsLocalTimeLikeAsctime) {
    for (const auto& c : kCases) {
        use_time_zone(c.tz);
        EXPECT_EQ(creation_time_text(c.seconds), c.expected) << "TZ=" << c.tz << " seconds=" << c.seconds;
    }
}

TEST_F(CreationTimeText, KeepsEnglishNamesInAForeignLocale) {
    const std::string locale = use_foreign_locale();
    if (locale.empty()) GTEST_SKIP() << "no non-English locale available";
    // Proves the locale is in effect: the C library itself now names the month in German.
    char month[32];
    const std::time_t december = 1796107264;
    std::tm utc{};
    gmtime_r(&december, &utc);
    std::strftime(month, sizeof month, "%b", &utc);
    ASSERT_STRNE(month, "Dec") << "locale " << locale << " still names months in English";

    for (const auto& c : kCases) {
        use_time_zone(c.tz);
        EXPECT_EQ(creation_time_text(c.seconds), c.expected) << "locale " << locale << " TZ=" << c.tz;
    }
}

}  // namespace
}  // namespace brevanta
