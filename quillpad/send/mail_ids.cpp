// Message-ID and Date values of outgoing mail.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/send/outgoing.h"

namespace {

// Together with the time and the process id, the counter keeps ids made within the same second by
// one process apart.
int mid_counter = 0;  // grows per Message-ID made by this process

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string lib_email_mid() {
    char buf[600];
    std::string domain = header_clean(get_domain());
    // The domain is capped at 500 bytes so the whole id fits the 600-byte buffer; cleaning it
    // first turns any CR or LF into a blank.
    snprintf(buf, sizeof buf, "<%lx.%x.%d@%.500s>", static_cast<unsigned long>(time(nullptr)),
             static_cast<unsigned>(getpid()), mid_counter++, domain.c_str());
    return buf;
}

// Adding the offset before gmtime_r yields the local wall-clock fields without depending on the
// process's own time zone.
std::string email_date_text(long when, long gmtoff, std::string_view zone_text) {
    time_t local = static_cast<time_t>(when + gmtoff);
    struct tm t;
    gmtime_r(&local, &t);
    char buf[100];
    int n = snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d ", kDays[t.tm_wday % 7], t.tm_mday,
                     kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    std::string out(buf, static_cast<size_t>(n));
    if (!zone_text.empty()) {
        out += header_clean(zone_text);
    } else if (gmtoff != 0) {
        long a = gmtoff < 0 ? -gmtoff : gmtoff;
        // For example gmtoff 19800 gives 19800/3600 = 5 hours and 1800/60 = 30 minutes, so
        // "+0530"; a negative offset is made positive and signed with '-'.
        snprintf(buf, sizeof buf, "%c%02ld%02ld", gmtoff < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
        out += buf;
    } else {
        out += "GMT";
    }
    return out.substr(0, 70);
}

std::string lib_email_date(std::string_view fixed) {
    if (!fixed.empty()) return header_clean(fixed).substr(0, 70);
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    return email_date_text(static_cast<long>(now), lt.tm_gmtoff, wm_ini_get(I_TIMEZONE));
}
