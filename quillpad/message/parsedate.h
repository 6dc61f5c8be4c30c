// Date headers: calendar time for sorting, and the short display forms of
// the list and message pages.
#pragma once

#include <ctime>
#include <string>

// Lower-case month names; index + 1 is the month number shown to users.
extern const char* const xmonths[12];

// Calendar time (UTC seconds) of an RFC 822 date text, obsolete forms with
// two-digit years and zone names included; 0 when it cannot be parsed.
time_t parsedate(const char* text);
// Reads a clock ("10:00:00", "10:00") or a zone number ("0500" as hhmm);
// 1 when the form is recognised. Outputs start at 0.
int get_hour(const char* text, int* hour, int* min, int* sec);
// Seconds to add to a clock reading in this zone to get UTC (0 when unknown):
// "+0100" gives -3600, "-0500" and "EST" give 18000.
int get_zone(const char* text);
// A zone name's correction in seconds, or 0 (case-insensitive, one-letter
// military names are not trusted and give 0).
int tzone_find(const char* name);
// 0-11, or -1 (case-insensitive; three-letter or full English names).
int month_find(const char* name);
// 1-12, or 0 after logging the failure.
int xmonth_find(const char* name);

// Display forms of a Date header (null gives ""), at most 511 characters:
std::string h_date_trim(const char* text);  // "25 Dec 1999"
// Day, month (1-12; 0 when neither a name nor a number was found) and year
// (two digits for 1900-1999) that a date text names.
struct DateParts {
    bool found = false;  // the text had day, month and year
    long day = 0;
    long month = 0;
    long year = 0;
};
// Numeric date in the order of setting `date_format` ("dmy", "ymd", else
// month first); fills *parts when they were found.
std::string h_date_day(const char* text, DateParts* parts = nullptr);
std::string h_date_time(const char* text);  // "1:05:09 pm"
std::string h_date_t24(const char* text);   // "13:05:09"
