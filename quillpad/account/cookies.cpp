// Cookie lines of the session and the remembered login.
#include "quillpad/account/cookies.h"

#include <cinttypes>
#include <cstdlib>

#include "quillpad/account/session_secret.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

// asctime_r ends its text with a newline, which would end the header line early, so the loop
// strips it. If either conversion fails, the result is empty and the cookie gets "expires=" with
// no date. The 64-byte buffer is more than the 26 bytes asctime_r needs.
std::string cookie_date(time_t t) {
    struct tm tmv {};
    char buf[64];
    if (!gmtime_r(&t, &tmv) || !asctime_r(&tmv, buf)) return {};
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string cookie_attrs() {
    std::string a = "; HttpOnly; SameSite=Strict";
    if (g.g_http == "https://") a += "; Secure";
    return a;
}

std::string cookie_line(std::string_view name, std::string_view value, time_t expires) {
    std::string s = "Set-cookie: ";
    s += name;
    s += "=";
    // A value can neither end the cookie nor the header line.
    for (char c : value)
        if (static_cast<unsigned char>(c) > ' ' && c != ';' && c != ',' && c != '"' && c != '\\' && c != 0x7f) s += c;
    // Bytes at or below a space, ";", ",", '"', "\" and DEL are dropped without notice, while
    // bytes above 0x7f are kept: the value "a b;c" is sent as "abc".
    s += "; ";
    // g_dserver is pasted in with no separator of its own, directly before "expires=".
    s += g.g_dserver;
    s += "expires=" + cookie_date(expires) + cookie_attrs() + "\n";
    return s;
}

std::string cookie_clear_line(std::string_view name) {
    std::string s = "Set-cookie: ";
    s += name;
    s += "=; ";
    s += g.g_dserver;
    // Time 0 lies in the past, so the browser drops the cookie as soon as it reads this line.
    s += "expires=" + cookie_date(0) + cookie_attrs() + "\n";
    return s;
}

namespace {

time_t session_expiry() {
    // atol gives 0 for a non-numeric setting, which makes the cookie expire at once. The setting
    // 30 gives now + 1800 seconds.
    long mins = atol(wm_ini_get(I_AUTO_LOGOUT_MINS));
    return time(nullptr) + mins * 60;
}

}  // namespace

// Each slot holds one text, so calling this again in the same request replaces the earlier line.
void set_utok_cookie() { g.cookie_lines[COOKIE_TOKEN] = cookie_line("utok", g.rutoken, session_expiry()); }

int set_utokc() {
    int64_t code = 0;
    if (!session_secret(code)) {
        emsg("No random source for the session cookie code");
        return 0;
    }
    g.cookie_lines[COOKIE_CODE] = cookie_line("utokc", std::to_string(code), session_expiry());
    // Only with require_cookies is the code stored in the user data and the "utoken" template
    // variable emptied.
    if (ini_true(I_REQUIRE_COOKIES)) {
        xu.gutokc = code;
        var_set("utoken", "");
    }
    return 1;
}

void clear_session_cookies() {
    g.cookie_lines[COOKIE_TOKEN] = cookie_clear_line("utok");
    g.cookie_lines[COOKIE_CODE] = cookie_clear_line("utokc");
}

int set_remember_cookie() {
    int64_t sig = 0;
    if (!session_secret(sig)) {
        emsg("No random source for the remembered login");
        return 0;
    }
    xu.xcookie = sig;
    // 365 × 24 × 3600 = 31536000 seconds from now.
    time_t year = time(nullptr) + 365L * 24 * 3600;
    // Both cookies share one slot as two concatenated lines, so clear_remember_cookie can replace
    // them together.
    g.cookie_lines[COOKIE_REMEMBER] =
        cookie_line("fnmid", xu.xuser, year) + cookie_line("fnmsig", std::to_string(sig), year);
    return 1;
}

void clear_remember_cookie() {
    g.cookie_lines[COOKIE_REMEMBER] = cookie_clear_line("fnmid") + cookie_clear_line("fnmsig");
}
