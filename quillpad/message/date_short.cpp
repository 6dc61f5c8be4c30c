/*
 * Turns a Date header into the list page's short date. parsedate gives the time, and localtime_r
 * splits it and `now` into local calendar fields. The distance in whole calendar days between the
 * two dates picks the form. A text that does not parse, or gives a time at or before zero, goes to
 * h_date_trim instead.
 */
#include "quillpad/message/date_short.h"

#include <cstdio>

#include "quillpad/message/parsedate.h"

namespace {

const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A day count of a local calendar date (days from 1 March of year 0), so that day
// distances depend neither on the clock time nor on summer time changes.
long day_number(const tm& t) {
    long y = t.tm_year + 1900L;
    const long m = t.tm_mon + 1;
    // January and February count as the last months of the year before, so a leap day falls at the
    // end of the count; e.g. 15 Jan 2024 gives 739205 and 1 Mar 2024 gives 739251, 46 days apart.
    if (m <= 2) y--;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.tm_mday - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// Shifts the first letter of the xmonths entry from lower to upper case.
std::string month_name(int mon) {
    std::string m = xmonths[mon];
    if (!m.empty()) m[0] = static_cast<char>(m[0] - 'a' + 'A');
    return m;
}

}  // namespace

std::string h_date_short(const char* text, time_t now) {
    if (!text || !*text) return {};
    const time_t when = parsedate(text);
    tm w{}, n{};
    if (when <= 0 || !localtime_r(&when, &w) || !localtime_r(&now, &n) || w.tm_mon < 0 || w.tm_mon > 11)
        return h_date_trim(text);
    char buf[64];
    // Negative for dates after today; those fall through to the day-and-month or full form.
    const long days = day_number(n) - day_number(w);
    if (days == 0) {
        snprintf(buf, sizeof buf, "%02d:%02d", w.tm_hour, w.tm_min);
    } else if (days > 0 && days < 7) {
        snprintf(buf, sizeof buf, "%s", kWeekdays[w.tm_wday % 7]);
    } else if (w.tm_year == n.tm_year) {
        snprintf(buf, sizeof buf, "%d %s", w.tm_mday, month_name(w.tm_mon).c_str());
    } else {
        snprintf(buf, sizeof buf, "%d %s %d", w.tm_mday, month_name(w.tm_mon).c_str(), w.tm_year + 1900);
    }
    return buf;
}
