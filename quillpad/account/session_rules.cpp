// Token day seed, address comparison and the password fingerprint.
#include "quillpad/account/session_rules.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Parses the setting with atol, so unreadable pieces count as 0. For example, "2:30" gives 2*3600
// + 30*60 = 9000, and "600" (no colon) gives 600.
long logout_offset(std::string_view setting) {
    std::string s(setting);
    if (s.empty()) return 0;
    size_t colon = s.find(':');
    if (colon == std::string::npos) return atol(s.c_str());
    long h = atol(s.substr(0, colon).c_str());
    long m = atol(s.substr(colon + 1).c_str());
    return h * 3600 + m * 60;
}

// Shifting `now` back by the offset moves the day change to the logout hour. With "2:30", 01:00
// local time maps to 22:30 of the day before, so the seed is still yesterday's day of the year.
// The result is 0 when localtime_r fails.
int token_day_seed(time_t now, std::string_view logout_time) {
    time_t t = now - logout_offset(logout_time);
    struct tm tmv {};
    if (!localtime_r(&t, &tmv)) return 0;
    return tmv.tm_yday;
}

namespace {

// "::ffff:10.1.2.3" is the IPv4 address 10.1.2.3.
std::string_view unmapped(std::string_view addr) {
    constexpr std::string_view mapped = "::ffff:";
    // The dot test keeps a pure IPv6 text such as "::ffff:1" whole. Only the dotted form is
    // treated as an embedded IPv4 address.
    if (addr.size() > mapped.size() && addr.substr(0, mapped.size()) == mapped &&
        addr.find('.') != std::string_view::npos)
        return addr.substr(mapped.size());
    return addr;
}

bool is_ipv6(std::string_view addr) { return addr.find(':') != std::string_view::npos; }

// The first 64 bits of an IPv6 address; false when the text is none.
bool ipv6_prefix(std::string_view addr, unsigned char out[8]) {
    std::string text(addr.substr(0, INET6_ADDRSTRLEN));
    // inet_pton takes no zone suffix, so anything from '%' on is cut before parsing.
    size_t zone = text.find('%');  // "fe80::1%eth0"
    if (zone != std::string::npos) text.resize(zone);
    unsigned char full[16];
    if (inet_pton(AF_INET6, text.c_str(), full) != 1) return false;
    memcpy(out, full, 8);
    return true;
}

}  // namespace

int ip_check_part(std::string_view a, std::string_view b, int parts) {
    if (parts <= 0) return 0;
    a = unmapped(a);
    b = unmapped(b);
    if (is_ipv6(a) || is_ipv6(b)) {
        unsigned char pa[8], pb[8];
        // An address that does not parse is reported as differing in part 1, never as equal.
        if (!ipv6_prefix(a, pa) || !ipv6_prefix(b, pb)) return 1;
        return memcmp(pa, pb, 8) == 0 ? 0 : 1;
    }
    int part = 1;
    for (size_t i = 0;; i++) {
        // Past its end a string reads as NUL, so a shorter address differs at the position where
        // it ends.
        char ca = i < a.size() ? a[i] : '\0';
        char cb = i < b.size() ? b[i] : '\0';
        if (ca != cb) return part;
        if (ca == '\0') return 0;
        if (ca == '.') {
            if (part == parts) return 0;
            part++;
        }
    }
}

std::string pass_encrypt(std::string_view text) {
    unsigned long h = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // The signed char cast makes bytes above 127 count as negative, and the modulo steps below
        // bring v back into [0, 2^20).
        long c = static_cast<signed char>(text[i]);
        // Arithmetic modulo 2^20 on the signed product, kept non-negative.
        long v = static_cast<long>(h) * 32 + c * static_cast<long>(i);
        v %= (1L << 20);
        if (v < 0) v += (1L << 20);
        h = static_cast<unsigned long>(v);
    }
    char buf[32];
    // h < 2^20, so the text is at most five hex digits.
    snprintf(buf, sizeof buf, "%lx", h);
    return buf;
}
