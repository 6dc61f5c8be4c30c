// Reading the request's session token and checking the session.
#include "quillpad/account/session.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/nlib.h"
#include "lib/wild.h"
#include "quillpad/account/cookies.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/session_folder_hooks.h"
#include "quillpad/account/session_rules.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/form_decode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

SessionState sess;

namespace {

int setting_int(int key) { return atoi(wm_ini_get(key)); }

// Every later page belongs to no session: no token in links or forms.
int session_refused() {
    g.rutoken.clear();
    var_set("utoken", "");
    var_set("logged_out", "true");
    return 0;
}

// The token carries the session code stored for the user (checked quietly:
// the refusal texts belong to user_authok).
bool token_is_owners() {
    int64_t stored = session_code_read();
    char text[32];
    snprintf(text, sizeof text, "%" PRId64, stored);
    return stored != 0 && same_secret(text, sess.xttcode);
}

// The session ran out of idle time. The cache of new mail goes; what that
// did to the disk use is kept by writing the user data, and since writing
// restarts the idle clock the write also records the user as logged out,
// so the stale token cannot come back to life. Only the owner's token
// (a bare login name proves nothing) and never in read-only mode.
void idle_timeout_cleanup() {
    if (ulock.read_only || !token_is_owners()) return;
    timeout_folder_cleanup();
    xu.xlast_login = 0;
    xu.gnnew_sl = 0;
    xu.xfetch_last = 0;
    g.ui_changed = true;
    user_write();
}

}  // namespace

void session_reset() { sess = SessionState{}; }

int token_seed_now() { return token_day_seed(time(nullptr), wm_ini_get(I_LOGOUT_TIME)); }

std::string token_text(std::string_view name, std::string_view code, int seed) {
    return std::string(name) + "_" + x_hide(name, code, seed);
}

void make_token(std::string_view name, std::string_view code) {
    g.rutoken = token_text(name, code, token_seed_now());
    if (g.rutoken.size() > 511) g.rutoken.resize(511);
}

int get_user() {
    if (sess.have_user) return 1;
    std::string token;
    // Where links carry no token, their "utoken" is the form key.
    const char* field = ini_true(I_REQUIRE_COOKIES) ? nullptr : nform_find("utoken");
    if (field && *field) {
        token = field;
        // Forms carry the token URL-encoded in a hidden field.
        if (g.g_ispost) unescape_url(token);
    } else if (const char* c = get_cookie("utok"); c && *c) {
        token = c;
    }
    if (token.size() > 511) token.resize(511);
    if (token.empty()) {
        if (ini_true(I_REQUIRE_COOKIES))
            f_error(lang_get("Error: Require_cookies true is set in ini file and browser did not return utoken "
                             "cookie.{%s}"),
                    g.gcmd.c_str());
        else
            f_error(lang_get("Error: User token not available.{%s}"), g.gcmd.c_str());
        return 0;
    }
    if (!ini_true(I_REQUIRE_COOKIES)) var_set("utoken", url_encode(token));
    size_t cut = token.rfind('_');
    std::string name = cut == std::string::npos ? token : token.substr(0, cut);
    std::string hex = cut == std::string::npos ? std::string() : token.substr(cut + 1);
    xu.xuser = name;
    udir.current_login = name;
    sess.xttcode = x_unhide(name, hex, token_seed_now());
    g.rutoken = token;
    imsg("Got token for (%s) \n", name.c_str());
    sess.have_user = true;
    return 1;
}

int user_authok() {
    sess.stored_scode = session_code_read();
    bool ok = true;
    char stored[32];
    snprintf(stored, sizeof stored, "%" PRId64, sess.stored_scode);
    if (sess.stored_scode == 0 || !same_secret(stored, sess.xttcode)) {
        f_error(lang_get("Invalid token for %s\n"), xu.xuser.c_str());
        imsg("Invalid token stored,received %s != %s", sess.stored_scode ? "(set)" : "(none)",
             sess.xttcode.c_str());
        ok = false;
    }
    if (ok && !ini_true(I_NO_IPCHECK)) {
        int part = ip_check_part(xu.xremote_addr, g.remote_addr, setting_int(I_IPCHECK));
        if (part) {
            imsg("IP check part %d failed for %s (%s)!=(%s)\n", part, xu.xuser.c_str(), xu.xremote_addr.c_str(),
                 g.remote_addr.c_str());
            imsg("IP check failed for %s (%s)!=(%s)\n", xu.xuser.c_str(), xu.xremote_addr.c_str(),
                 g.remote_addr.c_str());
            // The page names only the visitor's own address: the session's
            // address is the user's, and only the log keeps it.
            f_error(lang_get("E45 Already connected from another machine (%s)!=(%s)\n"),
                    lang_get("another address"), g.remote_addr.c_str());
            ok = false;
        }
    }
    const char* valid = wm_ini_get(I_VALID_FROM_IP);
    if (ok && *valid && !list_match(valid, g.remote_addr)) {
        f_error(lang_get("Invalid from ip address %s"), g.remote_addr.c_str());
        ok = false;
    }
    if (ok) return 1;
    // The error page offers the way back to the sign-in form.
    f_error("%s", lang_get("Not currently logged in, please login again\n"));
    return 0;
}

int user_checkauth2(int at_login);  // the login half lives with the login code

int session_check() {
    if (sess.checked >= 0) return sess.checked;
    sess.checked = 0;
    if (g.gcmd == "check") sess.quiet = true;  // a monitoring probe: one line, no page
    if (!get_user()) {
        if (!g.gcl && !sess.quiet) f_login(1);
        return session_refused();
    }
    if (!user_getinfo(0, 0)) return session_refused();
    if (xu.xlast_login == 0) {
        if (g.gcl || sess.quiet) {
            f_error("%s", lang_get("Not currently logged in"));
        } else {
            var_set("pre_error", lang_get("Sorry you are not currently logged in, please login again"));
            f_login_again();
        }
        return session_refused();
    }
    long mins = setting_int(I_AUTO_LOGOUT_MINS);
    long idle = (static_cast<long>(time(nullptr)) - xu.xlog_time) / 60;
    if (!g.gcl && mins > 0 && idle > mins && !xu.g_xsw) {
        imsg("User login timed out %ld\n", idle);
        idle_timeout_cleanup();
        char buf[128];
        snprintf(buf, sizeof buf, lang_get("Login timed out after %d mins, please login again"), static_cast<int>(mins));
        var_set("pre_error", buf);
        if (sess.quiet) f_error("%s", buf);
        else f_login_again();
        return session_refused();
    }
    if (!user_authok()) return session_refused();
    sess.checked = 1;
    return 1;
}

int user_checkauth() {
    if (user_checkauth2(0)) return 1;
    g.ui_changed = false;
    return 0;
}

int r_check() {
    sess.quiet = true;  // a monitoring probe gets one line, never a page
    int ok = user_checkauth();
    std::string text = f_error_text();
    // The probe answers on one line.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    gprintf(ok ? "+OK %s\n" : "-ERR %s\n", text.c_str());
    return ok;
}

int f_login_again() {
    clear_session_cookies();
    session_refused();
    // The page offers a fresh login form.
    var_set("tcode", tencode(static_cast<long>(time(nullptr))));
    var_set("pophost", wm_ini_get(I_POPHOST));
    return tpl_show("logout");
}
