// The values of the settings pop_tls and smtp_tls.
#include "quillpad/config/tls_mode.h"

#include <strings.h>

#include <string>

bool setting_says_no(std::string_view value) {
    // The value is copied so strcasecmp gets a terminated string.
    std::string v(value);
    return v.empty() || strcasecmp(v.c_str(), "off") == 0 || strcasecmp(v.c_str(), "false") == 0 ||
           strcasecmp(v.c_str(), "no") == 0 || v == "0";
}

TlsMode tls_mode_from(std::string_view value) {
    if (setting_says_no(value)) return TlsMode::off;
    // Only exactly "starttls", in any case, matches; "starttls2" gives tls.
    if (value.size() == 8 && strncasecmp(value.data(), "starttls", 8) == 0) return TlsMode::starttls;
    return TlsMode::tls;
}
