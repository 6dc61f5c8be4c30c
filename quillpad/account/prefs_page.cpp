// Showing the preferences page. Every value is encoded where the page
// writes it; the POP3 passwords never reach the page.
#include <cstdio>
#include <string>
#include <vector>

#include "quillpad/account/prefs.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/filter/child.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

std::string numbered(const char* name, int i) {
    char buf[48];
    snprintf(buf, sizeof buf, "%s%d", name, i);
    return buf;
}

// A sender list for a text area, one encoded entry a line and none left out:
// what the page shows is what a store keeps.
void set_list(const char* name, const std::list<std::string>& list) {
    std::vector<std::string> items;
    for (const std::string& s : list) items.push_back(value_encode(s));
    var_set_list(name, items);
}

void pop_account_vars() {
    for (int i = 0; i < MAX_POP; i++) {
        const auto s = static_cast<size_t>(i);
        if (!xu.xpop_name[s].empty()) {
            var_set(numbered("pop_name", i).c_str(), value_encode(xu.xpop_name[s]));
            if (!xu.xpop_reply[s].empty()) var_set(numbered("pop_reply", i).c_str(), value_encode(xu.xpop_reply[s]));
            var_set(numbered("pop_port", i).c_str(), value_encode(pop_sport(i)));
            var_set(numbered("pop_user", i).c_str(), value_encode(xu.xpop_user[s]));
            var_set(numbered("pop_del", i).c_str(), xu.xpop_del[s] ? "checked" : "");
            // The page shows a mask: sent back unchanged, it keeps the password.
            if (!xu.xpop_pass[s].empty()) var_set(numbered("pop_pass", i).c_str(), "********");
        } else {
            var_set(numbered("pop_del", i).c_str(), ini_true(I_POP_DELETE_DEFAULT) ? "checked" : "");
        }
    }
}

}  // namespace

void sort_on_pick() {
    if (xu.sort_on.empty()) return;
    std::string name = xu.sort_on.substr(0, 200) + "selected";
    var_set(name.c_str(), "selected");
}

int f_config() {
    if (!user_checkauth()) return 0;
    if (const char* f = nform_find("fld"); f && *f) xu.xfolder = atoi(f);
    for (int i = 0; i < PREF_TPL_SETS; i++)
        if (i == xu.tpl_set && (i == 0 || !ini.tpl_sets[static_cast<size_t>(i)].empty()))
            var_set(numbered("tpl_set", i).c_str(), "checked");
    pop_account_vars();
    // The stored address, never one the request names: a link must not be
    // able to fill the field that a save then stores.
    var_set("dflt_reply", value_encode(!xu.xdflt_reply.empty() ? xu.xdflt_reply : parent_address()));
    var_set("refresh", std::to_string(xu.xrefresh));
    var_set("tpl_set", std::to_string(xu.tpl_set));
    var_set("max_download_kbytes", std::to_string(xu.xmax_download_kbytes));
    var_set("max_download_msgs", std::to_string(xu.xmax_download_msgs));
    var_set("sig", value_encode(xu.xsig));
    set_list("accept_from", xu.accept_from);
    set_list("reject_from", xu.reject_from);
    set_list("children", xu.children);
    if (ini_true(I_NOEDIT_REPLY_TO)) var_set("noedit_reply_to", "true");
    if (ini_true(I_NOEDIT_REAL_NAME)) var_set("noedit_real_name", "true");
    sort_on_pick();
    const char* page = form_find("page");
    return tpl_show(*page ? page : "config");
}
