// Page variables made from a Date header.
#include "quillpad/message/date_vars.h"

#include <string>

#include "quillpad/message/parsedate.h"
#include "quillpad/request/encode.h"
#include "quillpad/template/vars.h"

std::string h_date_day_vars(const char* text) {
    DateParts parts;
    std::string day = h_date_day(text, &parts);
    // parts.found comes from h_date_day; when it is false no variable is set, but the day text is
    // still returned.
    if (parts.found) {
        var_set("h_date_d", value_encode(std::to_string(parts.day)).c_str());
        // parts.month counts from 1 and xmonths from 0; a month outside 1..12 sets an empty name.
        var_set("h_date_m",
                value_encode(parts.month >= 1 && parts.month <= 12 ? xmonths[parts.month - 1] : "").c_str());
        var_set("h_date_mn", value_encode(std::to_string(parts.month)).c_str());
        var_set("h_date_y", value_encode(std::to_string(parts.year)).c_str());
    }
    return day;
}
