// The values of the settings pop_tls and smtp_tls.
#pragma once

#include <string_view>

enum class TlsMode {
    off,       // plain, as always
    starttls,  // plain connect, then STLS / STARTTLS
    tls,       // TLS from the first byte (ports 995 and 465)
};

// "off" (or empty, "false", "no", "0"), "starttls", "tls". Any other value
// asks for TLS too: a site that wrote something there wanted protection, and
// a refused connection shows the mistake sooner than plain text would.
TlsMode tls_mode_from(std::string_view value);
// "no" in one of the spellings above.
bool setting_says_no(std::string_view value);
