// The list page's short date, judged against a fixed "now" in a fixed zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "quillpad/message/date_short.h"

namespace {

class DateShort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        had_tz_ = tz != nullptr;
        if (tz) old_tz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(DateShort, TimeWeekdayDayMonthOrFullDate) {
    const time_t now = 1763129100;  // Fri, 14 Nov 2025 14:05:00 UTC
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"Fri, 14 Nov 2025 09:30:00 +0000", "09:30"},
        {"Fri, 14 Nov 2025 00:00:00 +0000", "00:00"},             // today's first minute
        {"Fri, 14 Nov 2025 23:59:00 +0000", "23:59"},             // later today (sender's clock ahead)
        {"Sat, 15 Nov 2025 01:30:00 +0200", "23:30"},             // another zone, still today here
        {"Thu, 13 Nov 2025 23:59:59 +0000", "Thu"},               // yesterday
        {"Sat, 8 Nov 2025 12:00:00 +0000", "Sat"},                // six days back
        {"Fri, 7 Nov 2025 12:00:00 +0000", "7 Nov"},              // a week back: the date
        {"Sat, 15 Nov 2025 12:00:00 +0000", "15 Nov"},            // tomorrow: not a weekday
        {"Wed, 1 Jan 2025 08:00:00 +0000", "1 Jan"},
        {"Wed, 31 Dec 2024 23:00:00 +0000", "31 Dec 2024"},        // last year
        {"Thu, 1 Jan 2026 08:00:00 +0000", "1 Jan 2026"},          // next year
        {"25 Dec 99 10:00 EST", "25 Dec 1999"},
        {"not a date at all", "not a date"},  // unparsed: the trimmed text
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(h_date_short(c.text, now), c.want);
    }
    EXPECT_EQ(h_date_short(nullptr, now), "");
}

}  // namespace
