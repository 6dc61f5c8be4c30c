// Login (form and remembered), the password check of a login, logout.
#include "quillpad/account/login.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/nlib.h"
#include "quillpad/account/cookies.h"
#include "quillpad/account/account_log.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/handover.h"
#include "quillpad/account/login_throttle.h"
#include "quillpad/account/session.h"
#include "quillpad/account/session_folder_hooks.h"
#include "quillpad/account/session_rules.h"
#include "quillpad/account/session_secret.h"
#include "quillpad/account/user_owner.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/account/valid_user.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/redirect.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

long now_s() { return static_cast<long>(time(nullptr)); }

// A checked box: "on" (what browsers send by default), or "true"/"1" (what
// login pages with an explicit value send).
bool box_checked(const char* name) {
    const char* v = form_find(name);
    return form_true(name) || strcmpnc(v, "true") == 0 || strcmp(v, "1") == 0;
}

// The login-form time code of now, read as a decimal number into an int
// (saturating): what "tcode" records for logins that have no form.
int time_code_number() {
    std::string code = tencode(now_s());
    long long v = 0;
    for (char c : code) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(v);
}

// A new session: a fresh random code, its decimal text, the token.
int new_session_code() {
    int64_t code = 0;
    if (!session_secret(code)) {
        emsg("No random source for the session code");
        return 0;
    }
    sess.scode = code;
    char buf[32];
    snprintf(buf, sizeof buf, "%" PRId64, code);
    sess.xttcode = buf;
    make_token(xu.xuser, sess.xttcode);
    return 1;
}

bool template_exists(const std::string& base) {
    struct stat st {};
    std::string ext = g.gwml ? ".wml" : ".tpl";
    return stat(file_tpl((base + ext).c_str()).c_str(), &st) == 0;
}

void login_stats() {
    if (*wm_ini_get(I_STATS_PATH)) log_stats(xu.xuser.c_str(), g.remote_addr.c_str(), xu.xmsgs, xu.xdiskuse, "");
}

// A new session starts: the one before it becomes the "Last sign-in".
void mark_signin() {
    xu.xprev_signin = xu.xsignin;
    xu.xsignin = xu.xlast_login;
}

// A wrong password is answered later the more often it happened for the
// name or the client address (the "login_fail_delay" setting).
void slow_down_failure(const std::string& login) {
    const time_t now = time(nullptr);
    int by_name = throttle_failed("u:" + login, now);
    int by_addr = throttle_failed("a:" + g.remote_addr, now);
    int wait = throttle_delay(std::max(by_name, by_addr), atoi(wm_ini_get(I_LOGIN_FAIL_DELAY)));
    acct_log("Login failed for %s from %s (%d/%d failures), answered after %d s", login.c_str(),
             g.remote_addr.c_str(), by_name, by_addr, wait);
    if (wait > 0) sleep(static_cast<unsigned>(wait));
}

// Ends every refused login. The page carries no token: the session code
// made for the attempt was never stored.
int login_refused() {
    f_error("%s", lang_get("W20: User login error"));
    g.rutoken.clear();
    var_set("utoken", "");
    return 0;
}

// The user data of a logged-in user is written now, with the session code.
// From here on this request belongs to the new session: pages shown after
// the login (the inbox) pass the session check without a token field.
bool write_session() {
    g.ui_changed = true;
    user_write();
    if (g.ui_changed) return false;  // the write failed; its error is recorded
    if (session_code_write(sess.scode) != 1) return false;
    sess.have_user = true;
    sess.checked = 1;
    return true;
}

// The stored user data again, without the cached password of slot 0 (the
// server refused it); nothing else of the user's changes.
void forget_cached_password(const std::string& login) {
    user_data_reset();
    xu.xuser = login;
    if (!user_getinfo(0, 0)) return;
    xu.xpop_pass[0].clear();
    g.ui_changed = true;
    user_write();
    imsg("Cached password of %s forgotten: the server refused it\n", login.c_str());
}

}  // namespace

int login_password_check() {
    std::string& stored = xu.xpop_pass[0];
    const std::string cached = stored;
    if (cached.empty()) {
        if (!ini_true(I_PERUSER_POPHOST)) xu.xpop_name[0] = xu.xpophost;
        xu.xpop_user[0] = user_only(xu.xuser);
    }
    // The POP3 server is the authority: the entered password is tried there
    // first, cached or not.
    stored = xu.xpass;
    if (pop_open(0)) {
        g.ui_changed = true;
        return 1;
    }
    const bool refused = pops.refused;
    const bool is_cached = same_secret(cached, xu.xpass);
    pop_close();
    if (!refused && is_cached) {
        // The server cannot be reached: the password it accepted last serves.
        imsg("login: POP server not reachable, cached password accepted for %s\n", xu.xuser.c_str());
        f_error_clear();
        g.ui_changed = true;
        return 1;
    }
    // A password the server refused is never kept; a different cached one
    // belongs to the real user and stays.
    stored = is_cached ? std::string() : cached;
    sess.cached_pass_refused = refused && is_cached;
    // One answer whether or not the name had a directory here.
    f_error("%s", lang_get("W13: POP open failed\n"));
    return 0;
}

int user_checkauth2(int at_login) {
    if (at_login) return login_password_check();
    return session_check();
}

int login_start_page() {
    const char* page = form_find("page");
    bool frames = g.xisframes;
    if (!*page) {
        if (*form_find("saveconfig")) {
            if (frames) form_put("newframe", "true");
            return r_config();
        }
        if (frames && template_exists("frame")) return tpl_show("frame");
        // A login lands on the inbox, checked for new mail.
        return f_list_new();
    }
    form_put("utoken", url_encode(page_token()).c_str());
    if (!frames) {
        std::string p = page;
        if (p == "config") return f_config();
        if (p == "list") return f_list_new();
        if (p == "pconf" || p == "pick" || p == "send") {
            if (p == "pconf") return f_pconf(0);
            if (p == "pick") return f_pick();
            return f_send();
        }
        return tpl_show(page);
    }
    char docmd[1024];
    snprintf(docmd, sizeof docmd, "cmd=show&amp;page=%s&amp;utoken=%s&amp;vhost=%s", url_encode(page).c_str(),
             url_encode(page_token()).c_str(), url_encode(g.g_vhost).c_str());
    var_set("docmd", docmd);
    return tpl_show("frame");
}

int r_login(int from_pass_file) {
    // 1. Frames.
    if (ispressed("loginframe") || ispressed("frame") || g.gcmd == "loginframe") g.isframe = g.xisframes = true;
    else if (g.gcmd != "nflogin") g.isframe = g.xisframes = ini_true(I_FRAMES_DEFAULT);
    bool frames_chosen = g.gcmd != "nflogin";

    // 2-7. User name and POP3 host.
    LoginName ln;
    if (!login_name(form_find("user"), form_find("pophost"), ln)) return login_refused();
    if (!ln.domain.empty()) set_domain(ln.domain);

    // 8-9. Password.
    std::string pass;
    if (from_pass_file) {
        // Handed over by another installation: the one-time file holds the
        // password; it is gone after this read, whatever the outcome.
        pass = pass_file(form_find("pass_file"), ln.user);
        if (pass.empty()) {
            f_error("%s", lang_get("You must enter a password"));
            return login_refused();
        }
    } else if (g.g_ispost || g.gcl) {
        // A password is taken only from a submitted form (or the command
        // line): a link or an image another site places must not sign anyone in.
        pass = form_find("pass");
    } else if (*form_find("pass")) {
        imsg("Login password in a link ignored\n");
    }
    if (pass.size() > 230) pass.resize(230);
    if (ini_true(I_LOWERCASE_PASSWORD)) strlwr(pass);
    strtrm(pass);
    if (pass.empty() && ini_true(I_TESTWEB)) {
        if (ln.user == "testweb") pass = "ihscw7794";
        else if (ln.user == "testweb2") pass = "nnatn5003";
    }

    // 10-11. Login name and slot 0.
    std::string login = ln.user + "@" + ln.host;
    if (login.size() > 511) login.resize(511);
    if (pass.empty() && !ini_true(I_EMPTY_PASSWORDS)) {
        f_error("%s", lang_get("You must enter a password"));
        return login_refused();
    }
    if (ln.host.find("..") != std::string::npos) {
        f_error("%s", lang_get("Host cannot contain ..\n"));
        return login_refused();
    }
    if (!valid_user(ln.user.c_str())) {
        f_error(lang_get("Invalid user %s\n"), ln.user.c_str());
        return login_refused();
    }
    xu.xuser = login;
    xu.xpass = pass;
    xu.xpophost = ln.host;
    udir.current_login = login;
    imsg("login set host (%s) (%s)\n", ln.host.c_str(), ln.user.c_str());

    // 12. The user data (a new user gets "default.dat"); note what this
    // request creates, so that a refusal can take it back.
    NewUserDir plan = new_user_dir_plan(login);
    auto refuse_new = [&]() {
        g.ui_changed = false;
        if (!plan.created.empty()) {
            user_release();
            new_user_dir_remove(plan);
        }
        return login_refused();
    };
    if (!user_getinfo(1, 1)) return refuse_new();
    // Several names can map to one directory: only its owner signs in there.
    if (!owner_matches(login)) {
        f_error("%s", lang_get("W41: This name cannot sign in here: its mail directory belongs to another name. "
                               "Please ask the site's administrator.\n"));
        return refuse_new();
    }
    xu.xuser = login;
    xu.xpass = pass;
    xu.xpophost = ln.host;
    if (frames_chosen) xu.xisframes = g.xisframes;
    else g.isframe = g.xisframes = xu.xisframes != 0;

    // 13. Account slot.
    int slot = atoi(form_find("pop_cur"));
    if (slot < 0 || slot >= MAX_POP || xu.xpop_name[slot].empty()) slot = 0;
    xu.xpop_cur = slot;
    if (slot == 0) {
        xu.xpop_user[0] = ln.user;
        if (xu.xpop_name[0] != ln.host) {
            imsg("Changeing pophost[0] name from %s to %s", xu.xpop_name[0].c_str(), ln.host.c_str());
            xu.xpop_name[0] = ln.host;
        }
    }

    // 14. The form's time code ("tcode"): a cached copy of an old login
    // form is refused. The session code itself is random (new_session_code).
    sess.old_xtcode = xu.xtcode;
    sess.old_xtcode_set = true;
    if (ini_true(I_NO_TCODE) || from_pass_file || g.gcl) {
        xu.xtcode = time_code_number();
    } else if (xu.xtcode != 0) {
        long gcode = tdecode(form_find("tcode"));
        long mins = atol(wm_ini_get(I_AUTO_LOGOUT_MINS));
        bool logged_out = xu.xlast_login == 0 || (now_s() - xu.xlog_time) / 60 > mins;
        if (logged_out) {
            imsg("logged out %ld\n", xu.xlast_login);
            if (gcode == xu.xtcode) {
                emsg_do(1, ("E6: Cached login page for " + login + "\n").c_str());
                g.ui_changed = false;
                if (!plan.created.empty()) { user_release(); new_user_dir_remove(plan); }
                f_login_again();
                return 0;
            }
            if (gcode == 0) {
                imsg("tcode=0\n");
                if (!*query_find("page")) {
                    f_error(lang_get("E5: xcached login page for %s (sysadmins: please read faq 12 in faqs.htm)\n"),
                            login.c_str());
                    g.ui_changed = false;
                    if (!plan.created.empty()) { user_release(); new_user_dir_remove(plan); }
                    f_login_again();
                    return 0;
                }
                gcode = time_code_number();
                imsg("Set tcode\n");
            }
        }
        xu.xtcode = static_cast<int>(gcode > INT_MAX ? INT_MAX : gcode);
    } else {
        long gcode = tdecode(form_find("tcode"));
        xu.xtcode = static_cast<int>(gcode > INT_MAX ? INT_MAX : gcode);
    }
    if (!new_session_code()) return refuse_new();

    // 15. Password.
    if (!login_password_check()) {
        slow_down_failure(login);
        if (g.gcl) gprintf("-ERR %s\n", f_error_text());
        if (sess.old_xtcode_set) xu.xtcode = sess.old_xtcode;
        f_error("%s", lang_get("W14: Login failed, try again\n"));
        if (xu.is_new || !plan.created.empty()) return refuse_new();
        // An existing user keeps their session and remembered login: whoever
        // typed the wrong password need not be them. Only a cached password
        // that the server now refuses is forgotten.
        g.ui_changed = false;
        if (sess.cached_pass_refused) forget_cached_password(login);
        return login_refused();
    }

    owner_record(login);
    throttle_clear("u:" + login);
    xu.xlast_login = now_s();
    mark_signin();
    xu.xfolder = 0;
    imsg("login %s time %ld\n", login.c_str(), xu.xlast_login);
    if (!set_utokc()) return refuse_new();
    if (const char* wbl = nform_find("wbl")) {
        xu.body_limit = atoi(wbl);
        if (log_topic("body_limit")) imsg("body_limit set from login template file to %d", xu.body_limit);
    }
    // Still the time of the previous visit: the user data is written below.
    login_empty_old_trash(now_s());
    xu.xfetch_last = 0;
    if (strcmp(form_find("tpl_set"), "config") != 0) {
        if (*form_find("tpl_set")) xu.tpl_set = atoi(form_find("tpl_set"));
        for (int i = 1; i <= 29; i++) {
            char name[16];
            snprintf(name, sizeof name, "tpl_set%d", i);
            const char* v = form_find(name);
            if (strstr(v, "ON") || strstr(v, "on")) xu.tpl_set = i;
        }
        ini.user_tpl_set = xu.tpl_set;
    }
    if (const char* so = nform_find("sort_on")) xu.sort_on = strcmpnc(so, "arrival") == 0 ? "" : so;
    if (!write_session()) return login_refused();
    if (g.gcl) {
        gprintf("+OK %s\n", g.rutoken.c_str());
        return 1;
    }
    login_clear_inbox_unseen();
    login_stats();
    if (const char* v = nform_find("page_size")) { xu.xpage_size = atoi(v); g.ui_changed = true; }
    if (const char* v = nform_find("wml_page_size")) { xu.wml_xpage_size = atoi(v); g.ui_changed = true; }
    std::string* uv[] = {&xu.uvar1, &xu.uvar2, &xu.uvar3, &xu.uvar4, &xu.uaddress};
    const char* uvn[] = {"uvar1", "uvar2", "uvar3", "uvar4", "uaddress"};
    for (int i = 0; i < 5; i++) {
        if (const char* v = nform_find(uvn[i])) {
            *uv[i] = strcmp(v, "-") == 0 ? "" : v;
            g.ui_changed = true;
        }
    }
    if (ini_true(I_UTOK_COOKIE)) set_utok_cookie();

    if (xu.is_new) {
        if (xu.xdflt_reply.empty()) {
            xu.xdflt_reply = new_user_reply();
            g.ui_changed = true;
        }
        xu.xpop_del[0] = ini_true(I_POP_DELETE_DEFAULT);
        var_set("pop_del0", xu.xpop_del[0] ? "checked" : "");
        var_set("pop_port0", pop_sport(0));
        var_set("pop_reply0", value_encode(xu.xpop_reply[0]));
        var_set("dflt_reply", value_encode(xu.xdflt_reply));
        std::string file = g.xisframes ? "newuserf" : "newuser";
        if (template_exists(file)) return tpl_show(file.c_str());
    }

    if (box_checked("set_cookie") || box_checked("setcookie")) {
        if (set_remember_cookie()) g.ui_changed = true;
        user_write();
    } else if (xu.xcookie) {
        xu.xcookie = 0;
        clear_remember_cookie();
        g.ui_changed = true;
        user_write();
    }
    return login_start_page();
}

namespace {

// The remembered login of the login page; 1 when it logged the user in.
int remembered_login() {
    const char* id = get_cookie("fnmid");
    if (!id || !*id) return 0;
    std::string login = id;
    if (login.size() > 511) login.resize(511);
    // Only an existing user: a cookie must never create a directory.
    struct stat st {};
    if (stat(user_file(login).c_str(), &st) != 0) return 0;
    xu.xuser = login;
    udir.current_login = login;
    if (!user_getinfo(0, 1)) return 0;
    if (!xu.xcookie || !owner_matches(login)) return 0;
    const char* sig = get_cookie("fnmsig");
    if (!sig || atol(sig) != xu.xcookie) {
        // Whoever sent it may not be the user: their remembered login stays.
        imsg("*** Invalid cookie signature for %s cookie ignored", login.c_str());
        g.ui_changed = false;
        return 0;
    }
    int part = ip_check_part(xu.xremote_addr, g.remote_addr, atoi(wm_ini_get(I_COOKIE_IPCHECK)));
    if (part) {
        imsg("IP check part %d failed for %s (%s)!=(%s)\n", part, login.c_str(), xu.xremote_addr.c_str(),
             g.remote_addr.c_str());
        xu.xcookie = 0;
        g.ui_changed = true;
        user_write();
        return 0;
    }
    if (!pop_open(0)) {
        pop_close();
        f_error_clear();
        var_set("pre_error", lang_get("Cookie based login failed. Please enter username and password"));
        return 0;
    }
    xu.xtcode = time_code_number();
    if (!new_session_code()) return 0;
    if (*form_find("frame")) g.isframe = g.xisframes = true;
    xu.xisframes = g.xisframes;
    xu.xlast_login = now_s();
    mark_signin();
    imsg("f_login time %ld\n", xu.xlast_login);
    if (!set_utokc()) return 0;
    xu.xfetch_last = 0;
    if (!write_session()) return 0;
    login_stats();
    if (ini_true(I_UTOK_COOKIE)) set_utok_cookie();
    login_start_page();
    return 1;
}

}  // namespace

std::string new_user_reply() {
    // The site's mail domain; a site that names none gets the POP3 host the
    // user signed in to, which is nearer to the mail than the web server's
    // own name.
    std::string domain = ini.domain_defaulted ? get_host(0) : get_domain();
    std::string name = user_only_ns(xu.xuser);
    if (name.find('@') != std::string::npos || domain.empty()) return name;
    return name + "@" + domain;
}

int f_login(int skip_cookie) {
    if (const char* ts = nquery_find("tpl_set"); ts && *ts) ini.user_tpl_set = xu.tpl_set = atoi(ts);
    query_user_prefix();
    if (!skip_cookie && remembered_login()) return 1;
    var_set("pophost", wm_ini_get(I_POPHOST));
    var_set("tcode", tencode(now_s()));
    if (const char* u = nquery_find("user"); u && *u) var_set_request("user", u);
    return tpl_show("login");
}

int f_login_frames() {
    g.isframe = g.xisframes = true;
    return f_login(1);
}

int r_logout(int wap) {
    if (!get_user()) return 0;
    if (!user_getinfo(0, 0)) return 0;
    // Only the session's owner logs it out: a token with a wrong code (or
    // a bare login name) changes nothing.
    const bool in_session = xu.xlast_login != 0;
    if (in_session && !user_authok()) {
        f_error_clear();
        g.ui_changed = false;
        return wap ? 0 : f_login_again();
    }
    // A logout from another site's page (the cookie alone) ends nothing.
    if (in_session && !request_proven()) {
        g.ui_changed = false;
        return 0;
    }
    imsg("Logging out user {%s}\n", xu.xuser.c_str());
    xu.xlast_login = 0;
    xu.gnnew_sl = 0;
    xu.xfetch_last = 0;
    // A user who is logged out already has no session that proves the
    // request is theirs: their folders are left as they are.
    if (in_session) logout_folder_cleanup();
    g.ui_changed = true;
    user_write();
    session_code_write(0);
    // A telephone's logout link without an address gets the signed-out card,
    // as the plain logout gets its page; an address is followed only when the
    // site allows it, else a page with the link.
    if (wap && *form_find("url")) return redirect_or_leave(form_find("url"));
    f_login_again();
    return 1;
}
