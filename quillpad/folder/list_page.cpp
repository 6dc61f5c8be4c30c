// The list pages: choose the folder, check the server for new mail when
// asked (never more often than fetch_min allows), then show the folder's
// messages one page at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "quillpad/folder/done_message.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/index_sort.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

FolderOpsState fops;

namespace {

const char* list_page = "list";

bool folder_exists(int n) {
    if (n == HELD_FLD) return true;
    return n >= 0 && n < MAX_FLD && n < xu.nxfld && !xu.xfld_name[static_cast<size_t>(n)].empty();
}

// Chooses the current folder; an unknown number falls back to the inbox.
void set_folder(int n) {
    if (!folder_exists(n)) {
        f_error(lang_get("Folder %d does not exist\n"), n);
        n = 0;
    }
    xu.xfolder = n;
}

bool has_host(int slot) { return slot >= 0 && slot < MAX_POP && !xu.xpop_name[static_cast<size_t>(slot)].empty(); }


// A column heading of the list asks for another order ("sort_on").
void take_sort_key() {
    const char* key = nform_find("sort_on");
    if (!key || !*key) return;
    int kind = idx_sort_key(key);
    if (kind == 0 || idx_equal_nc(key, "arrival")) xu.sort_on.clear();
    else if (kind > 0) xu.sort_on = std::string(key).substr(0, 100);
    else return;
    g.ui_changed = true;
}

int rup(int a, int b) { return b > 0 ? (a + b - 1) / b : 1; }

}  // namespace

int fld_show(int n) {
    if (!fld_readxov(n)) return 0;
    FolderIndex& idx = fldst.mainidx;
    const int total = idx.num();
    if (const char* ps = nform_find("page_size"); ps && *ps) {
        xu.xpage_size = atoi(ps);
        g.ui_changed = true;
    }
    if (const char* ps = nform_find("wml_page_size"); ps && *ps) {
        xu.wml_xpage_size = atoi(ps);
        g.ui_changed = true;
    }
    int p = g.gwml ? xu.wml_xpage_size : xu.xpage_size;
    // Without paging every record is on one page: no page links.
    if (!ini_true(I_USE_PAGE_SIZE) || p < 0) p = 0;
    int upto = total - 1;
    if (const char* u = form_find("upto"); *u) upto = atoi(u);
    if (upto > total - 1) upto = total - 1;
    if (upto < 0) upto = total > 0 ? 0 : -1;
    var_set("pages", std::to_string(p > 0 ? rup(total, p) : 1));
    var_set("page_num", std::to_string(p > 0 ? rup(total - upto, p) : 1));
    const std::string token = url_encode(page_token());
    char buf[1200];
    if (p > 0 && upto + p < total) {
        snprintf(buf, sizeof buf, "%s?cmd=list&amp;upto=%d&amp;utoken=%s&amp;fld=%d", g.path_script.c_str(), upto + p,
                 token.c_str(), n);
        var_set("b_list_prev", buf);
    }
    if (p > 0 && upto - p >= 0) {
        snprintf(buf, sizeof buf, "%s?cmd=list&amp;upto=%d&amp;utoken=%s&amp;fld=%d", g.path_script.c_str(), upto - p,
                 token.c_str(), n);
        var_set("b_list_next", buf);
    }
    if (!idx_sorted(idx, xu.sort_on)) {
        idx_sort(idx, xu.sort_on);
        if (!ulock.read_only) fld_write(n);
    }
    int unread = 0;
    for (const IdxRec& r : idx.recs)
        if (!r.has_flag("read,")) unread++;
    var_set("nitems", std::to_string(total));
    var_set("nnew", std::to_string(fops.gnnew));
    var_set("nnew_sl", std::to_string(xu.gnnew_sl));
    var_set("nrej", std::to_string(fops.nrej));
    var_set("upto", std::to_string(upto < 0 ? 0 : upto));
    var_set("tunread", std::to_string(unread));
    fld_page_vars();
    return tpl_show(list_page);
}

// The stub page's new password for account `cur`: stored only when the POP3
// server accepts it (the session stays open for the fetch).
static bool take_new_password(int cur, const char* np) {
    std::string& stored = xu.xpop_pass[static_cast<size_t>(cur)];
    const std::string before = stored;
    stored = np;
    if (pop_open(cur)) {
        g.ui_changed = true;
        return true;
    }
    pop_close();
    stored = before;
    f_error("%s", lang_get("The new password was not accepted by the mail server; nothing was changed\n"));
    return false;
}

int do_list() {
    const char* cn = form_find("checknew");
    bool check = fops.check_wanted || (*cn && *cn != 'f');
    // The first look at the inbox after a login (which clears the fetch
    // time) collects the mail that waits on the server.
    if (xu.xfolder == 0 && xu.xfetch_last == 0) check = true;
    if (ulock.read_only) check = false;
    if (const char* pc = nform_find("pop_cur"); pc && *pc) {
        int slot = atoi(pc);
        xu.xpop_cur = has_host(slot) ? slot : 0;
    }
    if (!user_checkauth()) return 0;
    if (const char* wbl = nform_find("wbl"); wbl && *wbl) {
        xu.body_limit = atoi(wbl);
        if (log_topic("body_limit")) tmsg("+ body_limit set from do_list to %d", xu.body_limit);
    }
    const int cur = has_host(xu.xpop_cur) ? xu.xpop_cur : 0;
    const long now = static_cast<long>(time(nullptr));
    if (xu.xfolder == 0) {
        if (const char* np = password_field("newpass")) {
            if (!take_new_password(cur, np)) check = false;
        }
        if (check && cur == 0 && now - xu.xfetch_last < g.xfetch_min) {
            imsg("Not connecting again as it's too soon %ld<%d\n", now - xu.xfetch_last, g.xfetch_min);
            check = false;
        }
        var_set("newmail", "true");
        if (xu.xrefresh > 0) var_set("refresh", std::to_string(xu.xrefresh));
    }
    if (xu.xll != xu.xlast_login) {
        // The first list of a session tells when the one before it began.
        time_t t = static_cast<time_t>(xu.xprev_signin);
        struct tm tm {};
        char tb[80];
        if (t > 0 && localtime_r(&t, &tm) && strftime(tb, sizeof tb, "%a %d %b %Y %H:%M %Z", &tm) > 0)
            var_set_text("last_login", tb);
        xu.xll = xu.xlast_login;
        g.ui_changed = true;
    }
    if (xu.xfolder == 0 && check) {
        // A server that cannot be reached leaves the cached copy of the
        // inbox to show, with the error above it.
        int ok = 0;
        if (xu.xpopall) {
            for (int i = 0; i < MAX_POP; i++)
                if (has_host(i) && fetch_account(i)) ok++;
        } else {
            ok = fetch_account(cur);
        }
        if (ok) xu.xfetch_last = now;
        g.ui_changed = true;
        fops.gnnew = fetchst.gnnew;
        fops.nrej = fetchst.gnrej;
        // Said only when the person asked for it, not on every look at the inbox.
        if (ok && fops.check_wanted) {
            if (fetchst.gnnew == 0) say_done(lang_get("No new mail"));
            else say_count_done(fetchst.gnnew, "1 new message", "%d new messages", "");
        }
    }
    take_sort_key();
    std::vector<std::string> rej(xu.reject_from.begin(), xu.reject_from.end());
    var_setl("reject_from", rej);
    return fld_show(xu.xfolder);
}

static int frame_instead() { return *form_find("newframe") && g.xisframes; }

int f_list() {
    if (frame_instead()) return tpl_show("frame");
    if (const char* f = nform_find("fld"); f && *f) set_folder(atoi(f));
    else set_folder(xu.xfolder);
    return do_list();
}

int f_list_new() {
    xu.xfolder = 0;
    fops.check_wanted = true;
    return do_list();
}

int f_list_held() {
    xu.xfolder = HELD_FLD;
    return do_list();
}

static int list_special(int n, int name_key) {
    if (folder_exists(n) && n > 0) {
        xu.xfolder = n;
    } else {
        f_error(lang_get("Folder %s does not exist\n"), wm_ini_get(name_key));
        xu.xfolder = 0;
    }
    return do_list();
}

int f_list_copy() { return list_special(xu.xcopyfld, I_COPY_NAME); }
int f_list_waste() { return list_special(xu.xwaste, I_WASTE_NAME); }

int f_stub() {
    if (frame_instead()) return tpl_show("frame");
    xu.xfolder = 0;
    fops.check_wanted = true;
    list_page = "stub";
    return do_list();
}
