// The list page's short date: the time for today's mail, the weekday for the
// past week, day and month for this year, and the full date before that.
#pragma once

#include <ctime>
#include <string>

// "14:05" (same day as `now`), "Mon" (the six days before), "14 Nov" (same
// year), "14 Nov 2025" (other years, and dates ahead of today in another
// year). Both times are shown in the server's local time. A text that does not
// parse gives h_date_trim's form.
std::string h_date_short(const char* text, time_t now);
