// Date header parsing and display forms.
#include "quillpad/message/parsedate.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"

// Index is the month number minus one; xmonth_find compares a lowercased copy against these
// exactly, month_find compares case-insensitively.
const char* const xmonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};

namespace {

// Longest result the display functions return; bounded cuts to this length.
constexpr size_t kOutMax = 511;

// A row's correction in seconds is (minutes - 60 * dst) * 60, so "edt" gives (300 - 60) * 60 =
// 14400 and "cest" gives (-60 - 60) * 60 = -7200.
struct Zone {
    const char* name;
    int dst;      // daylight-saving row: one hour less west
    int minutes;  // minutes west of UTC
};

// The daylight rows of central Europe, Moscow and Western Australia hold the
// standard offset, so that the daylight hour is counted once (CEST is UTC+2).
const Zone tzone_table[] = {
    {"gmt", 0, 0},      {"ut", 0, 0},       {"utc", 0, 0},      {"cut", 0, 0},     {"z", 0, 0},
    {"wet", 0, 0},      {"bst", 1, 0},      {"nst", 0, 210},    {"ndt", 1, 210},   {"ast", 0, 240},
    {"adt", 1, 240},    {"est", 0, 300},    {"edt", 1, 300},    {"cst", 0, 360},   {"cdt", 1, 360},
    {"mst", 0, 420},    {"mdt", 1, 420},    {"pst", 0, 480},    {"pdt", 1, 480},   {"yst", 0, 540},
    {"ydt", 1, 540},    {"akst", 0, 540},   {"akdt", 1, 540},   {"hst", 0, 600},   {"hast", 0, 600},
    {"hadt", 1, 600},   {"ces", 1, -60},    {"cest", 1, -60},   {"mezt", 1, -60},  {"cet", 0, -60},
    {"met", 0, -60},    {"eet", 0, -120},   {"msk", 0, -180},   {"msd", 1, -180},  {"wast", 0, -480},
    {"wadt", 1, -480},  {"hkt", 0, -480},   {"cct", 0, -480},   {"jst", 0, -540},  {"kst", 0, -540},
    {"kdt", 0, -600},   {"cast", 0, -570},  {"east", 0, -600},  {"eadt", 1, -600}, {"cadt", 1, -570},
    {"nzst", 0, -720},  {"nzdt", 1, -720},
};

// atoi without its undefined behaviour on overflow: the value saturates.
long num(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    // Blanks are skipped first; a single leading sign is read and '-' negates the result.
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    // Once v reaches a million, further digits are read but dropped, so "12345678" gives 1234567
    // and the magnitude stays below ten million.
    long v = 0;
    for (; isdigit(static_cast<unsigned char>(*s)); s++)
        if (v < 1000000) v = v * 10 + (*s - '0');
    return neg ? -v : v;
}
// Same reading on a std::string; stops at the first non-digit like the pointer form.
long num(const std::string& s) { return num(s.c_str()); }

// An empty view is not a number, so callers that need a year or time token reject empty tokens
// here.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A zone name's correction; one-letter (military) names are not trusted.
int zone_name_value(const char* name, bool* known) {
    *known = false;
    // Names of one letter or of more than 30 letters never reach the table and give 0 with *known
    // false.
    size_t len = strlen(name);
    if (len < 2 || len > 30) return 0;
    for (const Zone& z : tzone_table)
        if (strcasecmp(z.name, name) == 0) {
            *known = true;
            // Example: "pdt" gives (480 - 60) * 60 = 25200, "jst" gives -540 * 60 = -32400; the
            // first matching row wins.
            return (z.minutes - 60 * z.dst) * 60;
        }
    return 0;
}

// Looks a zone up; *known tells a recognised zone from one that gives 0.
int zone_value(const char* text, bool* known) {
    *known = false;
    // Null or empty text is unknown and gives 0.
    if (!text || !*text) return 0;
    int sign = 1;
    // A leading '+' or a space means east of UTC, so the correction is negative: "+0100" reads as
    // 1 h and gives -3600.
    if (*text == '+' || *text == ' ') {
        sign = -1;
        text++;
    } else if (*text == '-') {
        text++;
    }
    // Digits go through get_hour, so "0530" (hhmm) and "05:30" both give 5 h 30 min, that is 19800
    // with a '-' sign or -19800 with '+'.
    if (isdigit(static_cast<unsigned char>(*text))) {
        int h, m, s;
        if (!get_hour(text, &h, &m, &s)) return 0;
        // No zone is a hundred hours away: larger numbers are no offset (and
        // would overflow the sum).
        if (h > 99 || m > 99 || s > 99) return 0;
        *known = true;
        // h, m and s are each at most 99 here, so the sum stays far inside int.
        return sign * (h * 3600 + m * 60 + s);
    }
    // Anything not starting with a digit is taken as a zone name; a sign before a name has no
    // effect.
    return zone_name_value(text, known);
}

// Splits at most the first 199 characters of the text on spaces, tabs and line ends into non-empty
// tokens.
std::vector<std::string> date_tokens(const char* text) {
    std::string copy = std::string(text).substr(0, 199);
    std::vector<std::string> tokens;
    std::string cur;
    // A comma separates only while no token has been stored yet; later commas stay inside tokens
    // ("1," stays one token, and num reads it as 1).
    for (char c : copy) {
        bool sep = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        // The weekday may end at a comma ("Tue,25 Dec ...").
        if (c == ',' && tokens.empty()) sep = true;
        if (sep) {
            if (!cur.empty()) tokens.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) tokens.push_back(cur);
    return tokens;
}

// Maps a written year to tm_year: below 50 is 20xx (18 gives 118), above 200 is a full year (2006
// gives 106), and 50 to 200 is kept as is (99 stays 99).
int year_since_1900(long y) {
    if (y < 50) y += 100;
    else if (y > 200) y -= 1900;
    return static_cast<int>(y);
}

// Drops the weekday: everything up to the first comma and the spaces after it.
std::string after_weekday(const char* text) {
    // Text without a comma is returned whole.
    std::string s = text;
    size_t comma = s.find(',');
    if (comma != std::string::npos) {
        size_t p = comma + 1;
        while (p < s.size() && s[p] == ' ') p++;
        s.erase(0, p);
    }
    return s;
}

// Cuts to kOutMax characters; shorter strings pass unchanged.
std::string bounded(std::string s) {
    if (s.size() > kOutMax) s.resize(kOutMax);
    return s;
}

}  // namespace

// Colon form: the text must start with a digit, the hour is read before the first colon, the
// minutes after it and the seconds after a second colon, so "10:00" gives 10, 0, 0.
int get_hour(const char* text, int* hour, int* min, int* sec) {
    *hour = *min = *sec = 0;
    if (!text) return 0;
    std::string t = std::string(text).substr(0, 190);
    size_t colon = t.find(':');
    if (colon != std::string::npos) {
        // t is not empty here because a colon was found.
        if (!isdigit(static_cast<unsigned char>(t[0]))) return 0;
        *hour = static_cast<int>(num(t.substr(0, colon)));
        *min = static_cast<int>(num(t.c_str() + colon + 1));
        size_t colon2 = t.find(':', colon + 1);
        if (colon2 != std::string::npos) *sec = static_cast<int>(num(t.c_str() + colon2 + 1));
        return 1;
    }
    // Without a colon the whole text, cut to 190 characters, must be digits; only lengths 2, 3 and
    // 4 are accepted ("930" gives 9:30, "0500" gives 5:00).
    if (!all_digits(t)) return 0;
    switch (t.size()) {
    case 2: *hour = static_cast<int>(num(t)); return 1;
    case 3:  // one-digit hour and two-digit minutes
        *hour = t[0] - '0';
        *min = static_cast<int>(num(t.substr(1)));
        return 1;
    case 4:
        *hour = static_cast<int>(num(t.substr(0, 2)));
        *min = static_cast<int>(num(t.substr(2)));
        return 1;
    default: return 0;
    }
}

// The known flag is dropped, so an unknown zone and a zone at UTC both give 0.
int get_zone(const char* text) {
    bool known;
    return zone_value(text, &known);
}

// Null gives 0; numeric offsets are not read here, only names.
int tzone_find(const char* name) {
    if (!name) return 0;
    bool known;
    return zone_name_value(name, &known);
}

// Only the three-letter and the full English names match, so "Sept" gives -1.
int month_find(const char* name) {
    static const char* const full[12] = {"january", "february", "march",     "april",   "may",      "june",
                                         "july",    "august",   "september", "october", "november", "december"};
    if (!name) return -1;
    for (int i = 0; i < 12; i++)
        if (strcasecmp(xmonths[i], name) == 0 || strcasecmp(full[i], name) == 0) return i;
    return -1;
}

// Works on a lowercased copy of the first 200 characters and matches only the three-letter names;
// full names are logged as failures and give 0.
int xmonth_find(const char* name) {
    if (!name) return 0;
    std::string lower = std::string(name).substr(0, 200);
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; i++)
        if (lower == xmonths[i]) return i + 1;
    imsg("Could not find month (%s %s)\n", lower.c_str(), std::string(name).substr(0, 200).c_str());
    return 0;
}

namespace {

// An empty view is not a word, so "19--82" is not split as a date.
bool is_alpha_word(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

// Splits the obsolete "19-Nov-82" date and a zone glued to the clock
// ("14:58:26+0800") into tokens of their own.
std::vector<std::string> split_glued(const std::vector<std::string>& in) {
    // "19-Nov-82" becomes "19", "Nov", "82"; a token starting with a digit that has a '+' or '-'
    // after a colon is cut at that sign, so "14:58:26+0800" becomes "14:58:26" and "+0800".
    std::vector<std::string> out;
    for (const std::string& t : in) {
        size_t d1 = t.find('-');
        // The second dash is searched only after a first one was found.
        size_t d2 = d1 == std::string::npos ? d1 : t.find('-', d1 + 1);
        if (d2 != std::string::npos && all_digits(t.substr(0, d1)) &&
            is_alpha_word(t.substr(d1 + 1, d2 - d1 - 1)) && all_digits(t.substr(d2 + 1))) {
            out.push_back(t.substr(0, d1));
            out.push_back(t.substr(d1 + 1, d2 - d1 - 1));
            out.push_back(t.substr(d2 + 1));
            continue;
        }
        size_t colon = t.find(':');
        size_t sign = colon == std::string::npos ? colon : t.find_first_of("+-", colon);
        if (sign != std::string::npos && isdigit(static_cast<unsigned char>(t[0]))) {
            out.push_back(t.substr(0, sign));
            out.push_back(t.substr(sign));
            continue;
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace

// Null gives 0, the same value as any text that cannot be parsed.
time_t parsedate(const char* text) {
    if (!text) return 0;
    std::vector<std::string> tok = split_glued(date_tokens(text));
    const size_t n = tok.size();
    size_t i = 0;
    // A leading word that is not a month is the weekday.
    if (i < n && !isdigit(static_cast<unsigned char>(tok[i][0])) && month_find(tok[i].c_str()) < 0) i++;
    // From i on at least four tokens are needed: date parts plus the clock, e.g. "25 Dec 1999
    // 10:00" with n = 4.
    if (i + 3 >= n) return 0;

    tm t{};
    std::string time_tok, zone_tok;
    size_t j;
    // Month-first: the clock may come before the year ("Wed Feb 1 19:08:15 2006") or after it
    // ("Mon, Jan 1 2018 12:00:00").
    if (month_find(tok[i].c_str()) >= 0) {
        // Month first, as in "Wed Feb  1 19:08:15 2006", "Sat Mar 24 21:23:03
        // EDT 2007" (mailbox and date(1) forms) or "Mon, Jan 1 2018 12:00:00".
        t.tm_mon = month_find(tok[i].c_str());
        // num stops at the first non-digit, so a day written as "1," still reads as 1.
        t.tm_mday = static_cast<int>(num(tok[i + 1]));
        // With the clock third, the token after it is the year, unless a non-numeric token
        // followed by a numeric one is found: then the first is the zone ("EDT 2007").
        if (tok[i + 2].find(':') != std::string::npos) {
            time_tok = tok[i + 2];
            j = i + 3;
            if (!all_digits(tok[j]) && j + 1 < n && all_digits(tok[j + 1])) zone_tok = tok[j++];
            // The year must be all digits; after it, j points at whatever follows, which is read
            // as am/pm or a zone below.
            if (!all_digits(tok[j])) return 0;
            t.tm_year = year_since_1900(num(tok[j++]));
        } else {
            // Clock after the year: tokens are month, day, year, clock, and any zone comes after
            // the clock.
            if (!all_digits(tok[i + 2])) return 0;
            t.tm_year = year_since_1900(num(tok[i + 2]));
            time_tok = tok[i + 3];
            j = i + 4;
        }
    } else {
        // Day-first ("25 Dec 1999 10:00:00 +0100"): day and year tokens must start with a digit;
        // an unknown month gives -1 and is rejected below.
        if (!isdigit(static_cast<unsigned char>(tok[i][0])) || !isdigit(static_cast<unsigned char>(tok[i + 2][0])))
            return 0;
        t.tm_mday = static_cast<int>(num(tok[i]));
        t.tm_mon = month_find(tok[i + 1].c_str());
        t.tm_year = year_since_1900(num(tok[i + 2]));
        time_tok = tok[i + 3];
        j = i + 4;
    }
    int h, m, s;
    // A day of 0 or less, an unknown month and a tm_year of 0 (a written 1900) all make the text
    // unparseable.
    if (t.tm_mday <= 0 || t.tm_mon < 0 || t.tm_year == 0) return 0;
    if (!get_hour(time_tok.c_str(), &h, &m, &s)) return 0;
    // A 12-hour clock: "06:09:22 PM EDT".
    if (j < n && (strcasecmp(tok[j].c_str(), "am") == 0 || strcasecmp(tok[j].c_str(), "pm") == 0)) {
        // 12 am becomes 0, 12 pm stays 12 and 6 pm becomes 18; the hour is not otherwise
        // range-checked.
        bool pm = tolower(static_cast<unsigned char>(tok[j][0])) == 'p';
        if (h == 12) h = 0;
        if (pm) h += 12;
        j++;
    }
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;

    // Seconds to add to the clock to get UTC; stays 0 when no zone is found, so the clock is then
    // read as UTC.
    long total = 0;
    bool known = false;
    // A zone found between clock and year in the month-first form wins over anything after the
    // year.
    if (!zone_tok.empty()) {
        total = zone_value(zone_tok.c_str(), &known);
    } else if (j < n) {
        total = zone_value(tok[j].c_str(), &known);
        // A comment after a zone, as in "-0500 (EST)", only counts when the
        // zone itself was not understood; it never adds to a known offset.
        if (!known && j + 1 < n) total += zone_value(tok[j + 1].c_str(), &known);
    }
    // Corrections beyond 27 hours (97200 s) are dropped and the clock is taken as UTC.
    if (total > 97200 || total < -97200) total = 0;
    // The correction is split into hours and minutes added to the fields: "+0530" gives -19800,
    // that is -5 h and -30 min; leftover seconds are dropped, and timegm normalises fields that go
    // out of range.
    t.tm_hour += static_cast<int>(total / 3600);
    t.tm_min += static_cast<int>((total % 3600) / 60);
    t.tm_isdst = 0;
    // timegm reads the fields as UTC; its failure value -1 is turned into 0.
    time_t r = timegm(&t);
    return r == static_cast<time_t>(-1) ? 0 : r;
}

// Keeps the text after the weekday up to its third space: "Tue, 25 Dec 1999 10:00:00" gives "25
// Dec 1999" (spaces at 2, 6 and 11).
std::string h_date_trim(const char* text) {
    if (!text) return "";
    std::string s = after_weekday(text);
    size_t sp = 0;
    // With fewer than three spaces sp ends as npos and the text is kept whole.
    for (int k = 0; k < 3 && sp != std::string::npos; k++) sp = s.find(' ', k == 0 ? 0 : sp + 1);
    if (sp != std::string::npos) s.resize(sp);
    return bounded(s);
}

// Reads day, month word and year from the first three space-separated fields after the weekday;
// with fewer than two spaces the text itself is returned and *parts is left untouched.
std::string h_date_day(const char* text, DateParts* parts) {
    if (!text) return "";
    std::string s = bounded(after_weekday(text));
    size_t sp1 = s.find(' ');
    if (sp1 == std::string::npos) return s;
    size_t sp2 = s.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return s;
    long day = num(s);
    std::string month_word = s.substr(sp1 + 1, sp2 - sp1 - 1);
    // A month name gives 1-12; otherwise xmonth_find logs and the slash form is tried.
    long month = xmonth_find(month_word.c_str());
    if (month == 0) {
        // Slash form: "On 25/12 1999" has month word "25/12", so day is read after the first space
        // (25) and month after the slash (12).
        size_t slash = s.find('/', sp1);
        if (slash != std::string::npos) {
            day = num(s.c_str() + sp1 + 1);
            month = num(s.c_str() + slash + 1);
        } else {
            imsg("Could not find month in {%s}", s.c_str());
        }
    }
    // Year 1999 becomes 99, while 2006 becomes 106 and is put back to 2006; years up to 99 stay as
    // written.
    long year = num(s.c_str() + sp2 + 1);
    if (year > 99) {
        year -= 1900;
        if (year > 99) year += 1900;
    }
    // found is set true whenever two spaces were present, even when month stayed 0.
    if (parts) *parts = DateParts{true, day, month, year};
    // The setting is compared case-insensitively; any other value gives month/day/year.
    const char* order = wm_ini_get(I_DATE_FORMAT);
    // Three longs with two slashes always fit in 100 characters.
    char out[100];
    if (strcasecmp(order, "dmy") == 0) snprintf(out, sizeof out, "%ld/%ld/%ld", day, month, year);
    else if (strcasecmp(order, "ymd") == 0) snprintf(out, sizeof out, "%ld/%ld/%ld", year, month, day);
    else snprintf(out, sizeof out, "%ld/%ld/%ld", month, day, year);
    return out;
}

namespace {

// Hour and the rest of the clock ("05:09") of a date text, from its first colon.
bool clock_parts(const char* text, long* hour, std::string* rest) {
    // Null, or text without a colon, gives false and the callers return "".
    if (!text) return false;
    std::string s = bounded(after_weekday(text));
    size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    // The hour is read from the start of the word holding the first colon: in "25 Dec 1999
    // 13:05:09 +0000" that is 13.
    size_t start = colon;
    while (start > 0 && !isspace(static_cast<unsigned char>(s[start - 1]))) start--;
    *hour = num(s.c_str() + start);
    // The rest runs from after the colon to the next space, "05:09" in the example, or to the end
    // of the text.
    size_t end = s.find(' ', colon);
    // Minutes and seconds are what follows the colon, whatever the hour's width.
    *rest = s.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    return true;
}

}  // namespace

// Hours up to 11 are am; 13 becomes "1:05:09 pm", 12 stays "12:... pm" and 0 stays "0:... am".
std::string h_date_time(const char* text) {
    long hour;
    std::string rest;
    if (!clock_parts(text, &hour, &rest)) return "";
    const char* suffix = hour <= 11 ? "am" : "pm";
    if (hour > 12) hour -= 12;
    return bounded(std::to_string(hour) + ":" + rest + " " + suffix);
}

// The hour is printed as a number, so "09:05:09" gives "9:05:09".
std::string h_date_t24(const char* text) {
    long hour;
    std::string rest;
    if (!clock_parts(text, &hour, &rest)) return "";
    return bounded(std::to_string(hour) + ":" + rest);
}
