// The site's limits on sending: allowed recipients and the daily count.
#include <cstdlib>
#include <ctime>
#include <string>

#include "lib/wild.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/send/smtp.h"

int took(std::string_view address) {
    const char* valid = wm_ini_get(I_VALID_TO);
    if (!*valid) return 1;
    return list_match(valid, address) ? 1 : 0;
}

int too_many_sends() {
    const char* v = wm_ini_get(I_MAX_SENDS);
    int max = *v ? atoi(v) : 500;
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    // The count is of today's recipients: a new day starts it again.
    if (xu.xsend_day != t.tm_yday + 1) {
        xu.xsend_day = t.tm_yday + 1;
        xu.xsends = 0;
    }
    if (xu.xsends >= max) return 1;
    xu.xsends++;
    return 0;
}
