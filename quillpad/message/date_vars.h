// Page variables made from a Date header.
#pragma once

#include <string>

// h_date_day of the text for a page; also sets h_date_d, h_date_m (month
// name), h_date_mn (month number) and h_date_y when the text names them.
std::string h_date_day_vars(const char* text);
