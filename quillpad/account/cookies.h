// Cookie header lines of the session: the token (utok), its companion code
// (utokc) and the remembered login (fnmid/fnmsig). Each text is a complete
// "Set-cookie:" line that the response header writer sends as it stands.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Slots of RequestState::cookie_lines, in the order they are sent.
enum CookieSlot : int { COOKIE_REMEMBER = 0, COOKIE_TOKEN = 1, COOKIE_CODE = 2 };

// Date of an "expires" attribute (asctime form, UTC, without its newline).
std::string cookie_date(time_t t);
// Attributes every session cookie carries: scripts cannot read it, no
// request that another site starts carries it (not even a link followed
// from there: such a visitor signs in again), and over HTTPS it never
// travels in clear.
std::string cookie_attrs();
// "Set-cookie: <name>=<value>; <domain>expires=<date>; HttpOnly; ...\n".
std::string cookie_line(std::string_view name, std::string_view value, time_t expires);
// A line that empties the cookie.
std::string cookie_clear_line(std::string_view name);

// Prepares the utok cookie with the current token, expiring after
// "auto_logout_mins" minutes.
void set_utok_cookie();
// Makes a new utokc code and prepares its cookie; with "require_cookies" the
// user data remembers the code and links carry no token. 1, or 0 when no
// random code could be had.
int set_utokc();
// Clears the session cookies (login again, logout).
void clear_session_cookies();
// Remember-me on: a new signature, cookies for a year. 1, or 0 on failure.
int set_remember_cookie();
// Remember-me off: the clearing lines.
void clear_remember_cookie();
