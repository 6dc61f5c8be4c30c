// Small rules of the session check that need no user data: the day seed of
// the session token, the client-address comparison and the password trace.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Seconds of the "logout_time" setting: "H:M" (hours and minutes) or a plain
// number of seconds; empty or unreadable gives 0.
long logout_offset(std::string_view setting);

// Seed that hides the session code in the token: the day of the year (0..365)
// in local time of `now` minus the "logout_time" offset, so a token stops
// working at the daily logout hour.
int token_day_seed(time_t now, std::string_view logout_time);

// Compares two client addresses. IPv4 addresses (also IPv6-mapped ones)
// character by character over their first `parts` dot-separated parts; IPv6
// addresses by their /64 network prefix, since a host's interface part
// changes (privacy addresses) while its network does not. 0 when they agree
// (or parts <= 0), otherwise the number (from 1) of the part in which they
// differ (1 for IPv6, or an IPv6 address against an IPv4 one).
int ip_check_part(std::string_view a, std::string_view b, int parts);

// 20-bit fingerprint of a password as lower-case hexadecimal: for tracing a
// password in the log without showing it.
std::string pass_encrypt(std::string_view text);
