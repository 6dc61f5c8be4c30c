// Storing the preferences form. Only what the form sent changes: a field
// that is absent (a shorter site form, a telephone's page) leaves its value,
// so folders, rules, address books and sender lists the form did not show
// are kept. The four list switches are check boxes, which a browser leaves
// out when they are off: those are always rewritten.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "quillpad/account/cookies.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/prefs.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/filter/rules.h"
#include "quillpad/folder/index_sort.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// Slot field names, e.g. ("pop_port", 2) gives "pop_port2".
std::string numbered(const char* name, int i) {
    char buf[48];
    snprintf(buf, sizeof buf, "%s%d", name, i);
    return buf;
}

// A form value as one stored line, at most max characters.
std::string line_of(const char* v, size_t max) {
    // Null becomes empty; CR, LF and tab become spaces so the value cannot add a line to the
    // stored data; then cut to max bytes.
    std::string s(v ? v : "");
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (s.size() > max) s.resize(max);
    return s;
}

void take_text(const char* field, std::string& into, size_t max) {
    // An absent field keeps the stored value; a present empty one clears it.
    if (const char* v = nform_find(field)) into = line_of(v, max);
}

// Multi-line text (signature, postal address): line breaks kept as LF.
void take_lines(const char* field, std::string& into, size_t max) {
    // Only CR is removed, so CRLF breaks become LF.
    const char* v = nform_find(field);
    if (!v) return;
    std::string s;
    for (const char* p = v; *p; p++)
        if (*p != '\r') s += *p;
    if (s.size() > max) s.resize(max);
    into = s;
}

bool take_int(const char* field, long& into) {
    const char* v = nform_find(field);
    // Absent or empty returns false and the stored number stays; text atol cannot read gives 0.
    if (!v || !*v) return false;
    into = atol(v);
    return true;
}

void take_list(const char* field, std::list<std::string>& list) {
    // A present field replaces the whole list; blank lines are skipped and each line is cut to 511
    // characters.
    if (!nform_find(field)) return;
    list.clear();
    for (const std::string& l : form_lines(field)) {
        std::string item = line_of(l.c_str(), 511);
        if (item.find_first_not_of(" \t") != std::string::npos) user_list_add(list, item);
    }
}

// A download limit, never above the site's: lowered and said so.
void take_limit(const char* field, long& into, int setting, const char* note) {
    long v;
    if (!take_int(field, v)) return;
    // A site setting of 0 or no number means no limit. Example: most 500, v 800 stores 500 and
    // shows the note. A value of 0 or less keeps the stored limit.
    long most = atol(wm_ini_get(setting));
    if (most > 0 && v > most) {
        v = most;
        f_error(lang_get(note), static_cast<int>(most));
    }
    if (v > 0) into = v;
}

void take_template_set() {
    long n;
    if (take_int("tpl_set", n)) xu.tpl_set = static_cast<int>(n);
    // A checked "tpl_setN" overrides the number field, and the highest checked slot wins; slot 0
    // is reached only through the number field or the range reset below.
    for (int i = 1; i < PREF_TPL_SETS; i++) {
        const char* v = nform_find(numbered("tpl_set", i).c_str());
        if (v && strstr(v, "checked")) xu.tpl_set = i;
    }
    if (xu.tpl_set < 0 || xu.tpl_set >= PREF_TPL_SETS) xu.tpl_set = 0;
}

void take_cookie() {
    // Both spellings are accepted; with neither present the remembered login is left as it is.
    const char* a = nform_find("set_cookie");
    const char* b = nform_find("setcookie");
    if (!a && !b) return;
    if (form_true("set_cookie") || form_true("setcookie")) {
        set_remember_cookie();
    } else {
        xu.xcookie = 0;
        clear_remember_cookie();
    }
}

// One POP3 account's values, to put back when its server refuses a change.
struct PopSlot {
    std::string name, user, pass, reply, port;
    int del = 0;
};
PopSlot slot_of(size_t s) {
    return {xu.xpop_name[s], xu.xpop_user[s], xu.xpop_pass[s], xu.xpop_reply[s], xu.xpop_port[s], xu.xpop_del[s]};
}
void put_slot(size_t s, const PopSlot& p) {
    xu.xpop_name[s] = p.name;
    xu.xpop_user[s] = p.user;
    xu.xpop_pass[s] = p.pass;
    xu.xpop_reply[s] = p.reply;
    xu.xpop_port[s] = p.port;
    xu.xpop_del[s] = p.del;
}

// Absent keeps the old port; a value outside 1..65535 or not a number stores an empty port.
std::string port_field(int i, const std::string& old) {
    const char* v = nform_find(numbered("pop_port", i).c_str());
    if (!v) return old;
    long p = atol(v);
    return p > 0 && p < 65536 ? std::to_string(p) : std::string();
}

void take_pop_account(int i) {
    const auto s = static_cast<size_t>(i);
    const char* host = nform_find(numbered("pop_name", i).c_str());
    if (!host) return;
    PopSlot before = slot_of(s);
    PopSlot now = before;
    now.name = line_of(host, 255);
    while (!now.name.empty() && now.name.back() == ' ') now.name.pop_back();
    // An empty host removes the account, except slot 0, whose values stay.
    if (now.name.empty()) {
        if (i > 0) put_slot(s, PopSlot{});  // the account is removed
        return;
    }
    if (const char* u = nform_find(numbered("pop_user", i).c_str())) now.user = line_of(u, 255);
    if (const char* r = nform_find(numbered("pop_reply", i).c_str())) now.reply = line_of(r, PREF_TEXT_MAX);
    now.port = port_field(i, before.port);
    now.del = form_true(numbered("pop_del", i).c_str()) ? 1 : 0;
    const char* pass = nform_find(numbered("pop_pass", i).c_str());
    // A value holding "***" is the mask the page showed, so it counts as no new password.
    bool new_pass = pass && *pass && !strstr(pass, "***");
    // The new password is cut to PREF_PASS_MAX characters; without one, a changed host or user
    // clears the stored password.
    if (new_pass) now.pass = std::string(pass).substr(0, PREF_PASS_MAX);
    else if (now.name != before.name || now.user != before.user) now.pass.clear();
    // Returns before put_slot, so the slot keeps all its old values.
    if (new_pass && now.user.empty()) {
        f_error(lang_get("The POP3 server %s did not accept the user name and password of account %d: that account was not changed\n"),
                now.name.c_str(), i);
        return;
    }
    put_slot(s, now);
    if (!new_pass) return;
    // The password is kept only when that server takes it.
    pop_close();
    // On refusal the error text goes back to this, so the failed trial's own errors are replaced
    // by the single message below.
    const std::string errors_before = f_error_text();
    bool ok = pop_open(i);
    pop_close();
    if (ok) return;
    qlog.etext = errors_before;
    put_slot(s, before);
    f_error(lang_get("The POP3 server %s did not accept the user name and password of account %d: that account was not changed\n"),
            now.name.c_str(), i);
}

// After a store: the frame page when asked for and the user has frames, else the named page, else
// the folder list.
int next_page() {
    do_content();
    if (*form_find("newframe") && xu.xisframes) return tpl_show("frame");
    const char* page = form_find("page");
    if (*page) return tpl_show(page);
    return f_list();
}

}  // namespace

void prefs_take_pop_accounts() {
    for (int i = 0; i < MAX_POP; i++) take_pop_account(i);
}

int r_config() {
    // A request without a valid session or without proof of coming from the user's pages changes
    // nothing.
    if (!user_checkauth() || !request_proven()) {
        do_content();
        return 0;
    }
    // In read-only mode nothing is stored.
    if (ulock.read_only) {
        do_content();
        f_error("%s", lang_get("Server busy, please try again."));
        return 0;
    }
    if (const char* f = nform_find("fld"); f && *f) xu.xfolder = atoi(f);
    take_template_set();
    xu.xnosortpick = form_true("nosortpick");
    xu.xnosortaddr = form_true("nosortaddr");
    xu.xpopall = form_true("popall");
    xu.xwysiwyg = form_true("wysiwyg");
    prefs_take_pop_accounts();
    // A supervised account's lists are its supervisor's to change.
    if (xu.parent.empty()) {
        take_list("accept_from", xu.accept_from);
        take_list("reject_from", xu.reject_from);
    }
    if (!ini_true(I_NOEDIT_REPLY_TO)) take_text("dflt_reply", xu.xdflt_reply, PREF_TEXT_MAX);
    if (!ini_true(I_NOEDIT_REAL_NAME)) take_text("real_name", xu.xreal_name, PREF_TEXT_MAX);
    if (const char* key = nform_find("sort_on")) {
        // Only a key the sorting knows is kept; "arrival" is no sorting.
        int kind = idx_sort_key(key);
        // A negative kind leaves the stored key as it was.
        if (kind == 0 || strcasecmp(key, "arrival") == 0) xu.sort_on.clear();
        else if (kind > 0) xu.sort_on = line_of(key, 100);
    }
    take_text("nm_sound", xu.nm_sound, PREF_SOUND_MAX);
    take_lines("sig", xu.xsig, PREF_SIG_MAX);
    take_text("usex", xu.usex, PREF_TEXT_MAX);
    take_lines("uaddress", xu.uaddress, 2000);
    long n;
    // Negative becomes 0; a positive value below the site minimum is raised, e.g. minimum 5 and 2
    // stores 5.
    if (take_int("refresh", n)) {
        if (n < 0) n = 0;
        int least = atoi(wm_ini_get(I_FETCH_MIN));
        if (n > 0 && n < least) n = least;
        xu.xrefresh = static_cast<int>(n);
    }
    if (take_int("uage", n)) xu.uage = static_cast<int>(n);
    take_limit("max_download_kbytes", xu.xmax_download_kbytes, I_DEFAULT_MAX_DKBYTES,
               "Download size limited to %d by ini setting");
    take_limit("max_download_msgs", xu.xmax_download_msgs, I_DEFAULT_MAX_DMSGS,
               "Messages to download limited to %d by ini setting");
    take_cookie();
    // Negative page sizes are ignored.
    if (take_int("page_size", n) && n >= 0) xu.xpage_size = static_cast<int>(n);
    if (take_int("wml_page_size", n) && n >= 0) xu.wml_xpage_size = static_cast<int>(n);
    rules_from_form();
    // Set so the user data is written; if it is still set after user_write, the save is reported
    // as failed.
    g.ui_changed = true;
    user_write();
    if (g.ui_changed) emsg("Failed to save new settings");
    else var_set("msg", lang_get("Settings saved"));
    return next_page();
}
