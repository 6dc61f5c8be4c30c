// The manager's page ("manager") and its actions ("domanager", "domanage"):
// mass updates of a user data key, account deletion and purges.
//
// Every step checks the client address first. The page asks for the
// manager's password; once it is given, the pages carry a key of their own
// ("mkey") and every action needs that key or the password in the request
// itself, plus a fresh form time code, so a link or form placed by another
// site does nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/nhash.h"
#include "lib/nlib.h"
#include "quillpad/account/userdir.h"
#include "quillpad/admin/admin.h"
#include "quillpad/admin/manager_access.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// The short refusal: the error page, without the manager's form.
int refuse(const char* text) {
    f_error("%s", lang_get(text));
    return 0;
}

bool address_refused() {
    if (manager_address_allowed()) return false;
    lmsg("Manager page refused for %s", g.remote_addr.c_str());
    refuse("No manager access allowed.\n");
    return true;
}

const char* checked(bool on) { return on ? "checked" : ""; }

std::string local_time(long t) {
    char buf[64] = "";
    time_t tt = t;
    struct tm tmv {};
    if (localtime_r(&tt, &tmv)) strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    return buf;
}

int show_page(const std::string& key) {
    var_set("tcode", tencode(static_cast<long>(time(nullptr))));
    var_set_text("mkey", key);
    var_set("uadd", checked(mgr.uadd));
    var_set("ub_only", checked(mgr.ub_only));
    var_set("upurge", checked(mgr.upurge));
    var_set_text("uwild", mgr.uwild);
    var_set_text("uset", mgr.uset);
    var_set_text("uval", mgr.uval);
    var_set("ukill_days", std::to_string(mgr.ukill_days));
    var_set("nusers", std::to_string(mgr.users));
    if (mgr.last_purge > 0) var_set_text("last_purge", local_time(mgr.last_purge));
    if (!mgr.info.empty()) var_set_text("msg", mgr.info);
    if (!manager_write()) return refuse("Manager write failed.\n");
    return tpl_show("manager");
}

int show_login() {
    var_set("mlogin", "1");
    return tpl_show("manager");
}

// Reads the POST body when the command came in the query.
void read_form_once() {
    static bool read = false;
    if (read || !g.g_ispost || !nquery_find("cmd")) return;
    read = true;
    form_get();
}

// The password of a login form, or the page key; the key that the next page
// carries, or empty when the request proves nothing.
std::string proven_key() {
    const char* key = form_find("mkey");
    if (*key && manager_key_valid(key)) return key;
    if (*form_find("mkey")) lmsg("Manager key refused from %s", g.remote_addr.c_str());
    return {};
}

int run_action(const std::string& key) {
    if (!manager_read()) return refuse("Manager read failed.\n");
    const long tcode = tdecode(form_find("tcode"));
    if (tcode == 0 || tcode == mgr.tcode) {
        lmsg("%s", lang_get("E4: tcode failure\n"));
        return refuse("E4: tcode failure\n");
    }
    mgr.tcode = tcode;
    std::string wild = form_find("uwild");
    std::string set = form_find("uset");
    std::string val = form_find("uval");
    if (wild.empty()) wild = "*";
    if ((!set.empty() && !user_key_ok(set)) || !user_value_ok(val) || !user_value_ok(wild))
        return refuse("The key or value cannot be stored in a user data file\n");
    mgr.uwild = wild;
    mgr.uset = set;
    mgr.uval = val;
    mgr.uadd = form_true("uadd");
    mgr.ub_only = form_true("ub_only");
    mgr.upurge = form_true("upurge");
    mgr.ukill_days = atol(form_find("ukill_days"));
    if (mgr.ukill_days < 0) mgr.ukill_days = 0;
    std::string mcmd = form_find("mcmd");
    strlwr(mcmd);
    imsg("mcmd = %s\n", mcmd.c_str());
    mgr.last_login = static_cast<long>(time(nullptr));
    mgr.info.clear();

    if (mcmd == "delete accounts") {
        del_accounts(form_find("dwild"));
    } else if (!set.empty()) {
        user_walk(wild, [&](const std::string& dir) {
            UserUpdate u;
            mgr.nvisited++;
            imsg("Update: %s\n", dir.c_str());
            if (user_update(dir, set, val, mgr.uadd, mgr.ub_only, u)) {
                mgr.nmodified += u.modified;
                mgr.nadded += u.added;
            }
        });
        if (wild == "*") mgr.users = mgr.nvisited;
        char text[300];
        snprintf(text, sizeof text, lang_get("I1: %s%d lines from %d user.dat files updated successfuly"), "",
                 static_cast<int>(mgr.nmodified + mgr.nadded), static_cast<int>(mgr.nvisited));
        mgr.info = text;
    }
    if (mgr.upurge) purge(wild);
    var_set("nmatches", std::to_string(mgr.nvisited));
    var_set("nmodified", std::to_string(mgr.nmodified));
    var_set("nadded", std::to_string(mgr.nadded));
    var_set("msgs_served", std::to_string(mgr.msgs_served));
    var_set("msgs_diskuse", std::to_string(mgr.diskuse));
    var_set("nremoved", std::to_string(mgr.removed));
    return show_page(key);
}

}  // namespace

int f_manager() {
    if (address_refused()) return 0;
    read_form_once();
    std::string key = proven_key();
    if (key.empty()) return show_login();
    if (!manager_read()) return refuse("Manager read failed.\n");
    return show_page(key);
}

int r_manager() {
    if (address_refused()) return 0;
    read_form_once();
    imsg("Manager login (%s)\n", *form_find("user") ? form_find("user") : "manager");
    if (manager_password().empty()) return refuse("No manager access allowed.\n");

    std::string key = proven_key();
    if (key.empty()) {
        // A password counts only from a submitted form, never from a link.
        if (!g.g_ispost || nquery_find("pass")) return refuse("Manager login failed.\n");
        if (!manager_password_check(form_find("pass"))) return refuse("Manager login failed.\n");
        key = manager_key_issue();
        if (key.empty()) return refuse("Manager write failed.\n");
        lmsg("Manager signed in from %s", g.remote_addr.c_str());
    }
    // The sign-in form only opens the page; actions come from the page.
    if (*form_find("mlogin")) {
        if (!manager_read()) return refuse("Manager read failed.\n");
        return show_page(key);
    }
    return run_action(key);
}
