// The standard page variables that come from the user's data: set for every
// page of a valid session. Every text from the user data (or from mail, such
// as folder names and message identifiers) is HTML-encoded here.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillpad/account/login.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

void set_text(const char* name, const std::string& value) { var_set(name, value_encode(value)); }
void set_num(const char* name, long value) { var_set(name, std::to_string(value)); }
void set_checked(const char* name, long on) { var_set(name, on ? "checked" : ""); }

// The user's reply address as far as the stored data tells it: the default
// reply address (cut at a second '@'), or one made from the login name.
std::string reply_address() {
    if (!ini_true(I_REPLYTO_FIXED) && !xu.xdflt_reply.empty()) {
        const std::string& r = xu.xdflt_reply;
        size_t first = r.find('@');
        size_t second = first == std::string::npos ? first : r.find('@', first + 1);
        return second == std::string::npos ? r : r.substr(0, second);
    }
    std::string name = user_only_ns(xu.xuser);
    if (name.empty()) return name;
    return name.find('@') == std::string::npos ? name + "@" + get_domain() : name;
}

void set_sort_vars() {
    const std::string& key = xu.sort_on;
    if (key.empty()) {
        var_set("sort_on", "arrival");
        set_text("sort_field", lang_get("arrival"));
        set_text("sort_direction", lang_get("ascending"));
        return;
    }
    set_text("sort_on", key);
    bool down = key[0] != '-';
    set_text("sort_field", lang_get(down ? key.c_str() : key.c_str() + 1));
    set_text("sort_direction", lang_get(down ? "descending" : "ascending"));
}

// "<option ...>" list of the POP3 accounts that have a host, the current
// one selected (account 0 is the list's first, fixed entry).
std::string poplist() {
    int width = atoi(wm_ini_get(I_POPLIST_WIDTH));
    const bool bare_first = *wm_ini_get(I_SEPARATOR) != '\0';
    std::string out;
    char buf[700];
    for (int i = 0; i < MAX_POP; i++) {
        const std::string& host = xu.xpop_name[static_cast<size_t>(i)];
        if (host.empty()) continue;
        const std::string& user = xu.xpop_user[static_cast<size_t>(i)];
        std::string label = user.find('@') != std::string::npos ? user : user + "@" + host;
        if (width > 0 && width < 512 && label.size() > static_cast<size_t>(width)) label.resize(static_cast<size_t>(width));
        label = value_encode(label);
        if (i == 0) {
            if (bare_first) out += label;
            else out += "<option value=\"0\"> " + label;
        } else {
            snprintf(buf, sizeof buf, "</option>\n<option value=\"%d\" %s>", i, i == xu.xpop_cur ? "selected" : "");
            out += buf;
            out += label;
        }
    }
    return out;
}

// Links to the next and previous message of the list, when there are such.
void set_item_links() {
    const std::string action = value_encode(g.path_script);
    const std::string tok = value_encode(url_encode(page_token()));
    struct Link { const std::string& item; const char* link; const char* num; } links[] = {
        {xu.next_item, "b_next", "bn"},
        {xu.prev_item, "b_prev", "bp"},
    };
    for (const Link& l : links) {
        if (l.item.empty()) continue;
        var_set(l.link, action + "?cmd=item&amp;utoken=" + tok + "&amp;item=" + value_encode(url_encode(l.item)));
        set_text(l.num, l.item);
    }
}

}  // namespace

void tpl_init_user_vars() {
    // Only a session that passed its check (or a login that just made one)
    // shows the user's data: a page refused for a bare or stale token must
    // not tell what the account holds.
    if (sess.checked != 1 || tpl.session_failed || xu.xuser.empty()) return;

    set_text("user_dir", user_dir(xu.xuser));
    set_sort_vars();

    set_text("real_name", xu.xreal_name);
    set_text("usex", xu.usex);
    set_text("uaddress", xu.uaddress);
    set_text("parent", xu.parent);
    const std::string reply = reply_address();
    set_text("from", reply);
    if (!*var_find("reply")) set_text("reply", reply);

    set_checked("v_myfrom", xu.v_myfrom);
    set_checked("frames", xu.xisframes);
    set_checked("copyself", xu.xcopyself);
    set_checked("addsig", xu.xaddsig);
    set_checked("rmove", xu.xrmove);
    set_checked("send_autocc", xu.xautocc);
    set_checked("autoadd", xu.xautoadd);
    set_checked("autoadda", xu.xautoadda);
    set_checked("nosortpick", xu.xnosortpick);
    set_checked("nosortaddr", xu.xnosortaddr);
    set_checked("popall", xu.xpopall);
    set_checked("wysiwyg", xu.xwysiwyg);
    set_checked("cookie_set", xu.xcookie);
    var_set("cookie_selected", xu.xcookie ? "selected" : "");

    set_text("nm_sound", xu.nm_sound);
    set_text("uvar1", xu.uvar1);
    set_text("uvar2", xu.uvar2);
    set_text("uvar3", xu.uvar3);
    set_text("uvar4", xu.uvar4);
    set_num("uage", xu.uage);

    set_text("pop_name0", xu.xpop_name[0]);
    set_text("pop_user0", xu.xpop_user[0]);
    var_set("poplist", poplist());
    set_num("pop_cur", xu.xpop_cur);

    set_num("fld", xu.xfolder);
    set_text("folder", get_xfld_name(xu.xfolder));
    fld_picklist("fldlist", xu.xfolder);
    fld_picklist("dfldlist", xu.xdstfld);
    // The token as a form value (the "utoken" variable is URL-encoded for links).
    set_text("utoken_v", page_token());
    if (xu.rejected) set_num("rejected", xu.rejected);
    if (!fetchst.info.empty()) set_text("info_msg", fetchst.info);

    set_num("page_size", xu.xpage_size);
    set_num("wml_page_size", xu.wml_xpage_size);
    set_num("disk_use_kbytes", xu.xdiskuse / 1024);
    set_num("disk_quota_kbytes", xu.xdiskquota);
    set_num("max_download_kbytes", xu.xmax_download_kbytes);
    set_num("max_download_msgs", xu.xmax_download_msgs);

    set_text("user", user_only_ns(xu.xuser));
    set_text("fuser", user_only(xu.xuser));
    set_item_links();
}
