// The keys of "user.dat": parsing one line into the user data, and producing
// every line in the fixed order with its checksum.
#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/nlib.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdata_read_state.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

// Filled by user_parse_line from the "has_checksum" and "checksum" lines, for the reader to check
// afterwards.
UserReadState urd;

namespace {

long to_long(std::string_view s) {
    // Only the first 40 characters are read. strtol takes the leading number, gives 0 for
    // unreadable text, and clamps overflow to the long range.
    std::string t(s.substr(0, 40));
    return strtol(t.c_str(), nullptr, 10);
}
int to_int(std::string_view s) {
    long v = to_long(s);
    // Clamps to the int range instead of letting the cast wrap.
    if (v > 2147483647L) return 2147483647;
    if (v < -2147483647L - 1) return -2147483647 - 1;
    return static_cast<int>(v);
}
std::string cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// The part before '@', or the whole login when it has none.
std::string user_part(const std::string& login) { return login.substr(0, login.find('@')); }

const std::string& user_prefix_value() {
    // Rereads the setting into a static on every call, so the reference holds until the next call.
    static std::string p;
    p = wm_ini_get(I_USER_PREFIX);
    return p;
}

}  // namespace

// Leading blanks are dropped and the key runs to the first blank. The value ends at CR or LF. A
// line with no blank or an empty value changes nothing, so a field keeps its earlier value. For a
// single-value key a later line overrides an earlier one.
void user_parse_line(std::string_view line, bool from_default) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return;
    std::string key(line.substr(0, sp));
    std::string_view vv = line.substr(sp + 1);
    if (size_t e = vv.find_first_of("\r\n"); e != std::string_view::npos) vv = vv.substr(0, e);
    if (vv.empty()) return;
    std::string v(vv);
    if (from_default) {
        // Only for lines from the default file: the first "%%user%%" becomes the user part of
        // xu.xuser. For "jo@host", "sig Hi %%user%%" gives "Hi jo" before cr_decode runs.
        if (size_t m = v.find("%%user%%"); m != std::string::npos) v.replace(m, 8, user_part(xu.xuser));
    }
    const char* k = key.c_str();
    auto is = [&](const char* name) { return strcmp(k, name) == 0; };

    if (is("has_checksum")) urd.has_checksum = to_int(v);
    else if (is("checksum")) { urd.checksum = to_long(v); urd.checksum_seen = true; }
    else if (is("from")) user_addfrom(0, v);
    else if (is("folder")) add_folder(v);
    else if (is("sig")) xu.xsig = cut(cr_decode(v), 3998);
    else if (is("uaddress")) xu.uaddress = cut(cr_decode(v), 3998);
    else if (is("usex")) xu.usex = cut(v, QP_FIELD);
    else if (is("child_edit")) xu.child_edit = cut(v, QP_FIELD);
    else if (is("parent")) xu.parent = cut(v, QP_FIELD);
    else if (is("af:")) user_list_add(xu.accept_from, v);
    else if (is("rf:")) user_list_add(xu.reject_from, v);
    else if (is("ch:")) user_list_add(xu.children, v);
    else if (is("nm_sound")) xu.nm_sound = cut(v, 255);
    else if (is("ni")) xu.next_item = cut(v, QP_FIELD);
    else if (is("pi")) xu.prev_item = cut(v, QP_FIELD);
    else if (is("uvar1")) xu.uvar1 = cut(v, QP_FIELD);
    else if (is("uvar2")) xu.uvar2 = cut(v, QP_FIELD);
    else if (is("uvar3")) xu.uvar3 = cut(v, QP_FIELD);
    else if (is("uvar4")) xu.uvar4 = cut(v, QP_FIELD);
    else if (is("gutokc")) xu.gutokc = to_long(v);
    else if (is("dflt_key")) xu.xdflt_key = cut(v, 200);
    else if (is("dflt_reply")) {
        // Only a leading "$(user)" is replaced, here at read time. "$(pophost)" is filled in by
        // user_lines when the file is written.
        if (v.compare(0, 7, "$(user)") == 0) v.replace(0, 7, user_part(xu.xuser));
        xu.xdflt_reply = cut(v, 510);
    }
    else if (is("domain")) xu.xdomain = cut(v, QP_FIELD);
    else if (is("real_name")) xu.xreal_name = cut(v, 510);
    else if (is("popall")) xu.xpopall = to_int(v);
    else if (is("v_font")) xu.v_font = to_int(v);
    else if (is("v_myfrom")) xu.v_myfrom = to_int(v);
    else if (is("uage")) xu.uage = to_int(v);
    else if (is("umax_attach")) xu.umax_attach = to_int(v);
    else if (is("refresh")) xu.xrefresh = to_int(v);
    else if (is("nnew_sl")) xu.gnnew_sl = to_int(v);
    else if (is("frames")) xu.xisframes = to_int(v);
    else if (is("autoadd")) xu.xautoadd = to_int(v);
    else if (is("autoadda")) xu.xautoadda = to_int(v);
    else if (is("abo")) xu.abook_only = cut(v, QP_FIELD);
    else if (is("add_book")) xu.xadd_book = cut(v, QP_FIELD);
    else if (is("page_size")) xu.xpage_size = to_int(v);
    else if (is("wml_page_size")) xu.wml_xpage_size = to_int(v);
    else if (is("v_headers")) xu.v_headers = to_int(v);
    else if (is("v_inline")) xu.v_inline = to_int(v);
    else if (is("v_asis")) xu.v_asis = ini_true(I_SAVE_V_ASIS) ? to_int(v) : 0;
    else if (is("fetch_last")) xu.xfetch_last = to_long(v);
    else if (is("rejected")) xu.rejected = to_int(v);
    else if (is("last_login")) xu.xlast_login = to_long(v);
    else if (is("ll")) xu.xll = to_long(v);
    else if (is("signin")) xu.xsignin = to_long(v);
    else if (is("prev_signin")) xu.xprev_signin = to_long(v);
    else if (is("c:")) xu.xcookie = tdecode(v);
    else if (is("sort_on")) xu.sort_on = cut(v, QP_FIELD);
    else if (is("log_time")) xu.xlog_time = to_long(v);
    else if (is("fld")) xu.xfolder = to_int(v);
    else if (is("dfld")) xu.xdstfld = to_int(v);
    else if (is("rdst")) xu.grdst = to_int(v);
    else if (is("diskuse")) xu.xdiskuse = to_long(v);
    else if (is("msgs")) xu.xmsgs = to_int(v);
    else if (is("tpl_set")) xu.tpl_set = to_int(v);
    else if (is("disk_quota")) xu.xdiskquota = to_long(v);
    else if (is("max_download_kbytes")) xu.xmax_download_kbytes = to_long(v);
    else if (is("max_download_msgs")) xu.xmax_download_msgs = to_long(v);
    else if (is("nextid")) xu.xnextid = to_int(v);
    else if (is("copyself")) xu.xcopyself = to_int(v);
    else if (is("send_autocc")) xu.xautocc = to_int(v);
    else if (is("rmove")) xu.xrmove = to_int(v);
    else if (is("nosortpick")) xu.xnosortpick = to_int(v);
    else if (is("nosortaddr")) xu.xnosortaddr = to_int(v);
    else if (is("wysiwyg")) xu.xwysiwyg = to_int(v);
    else if (is("addsig")) xu.xaddsig = to_int(v);
    else if (is("tcode")) xu.xtcode = to_int(v);
    else if (is("sends")) xu.xsends = to_int(v);
    else if (is("send_day")) xu.xsend_day = to_int(v);
    else if (is("body_limit")) xu.body_limit = to_int(v);
    else if (is("sw")) xu.g_xsw = 1;
    else if (is("remote_addr")) xu.xremote_addr = cut(v, 510);
    else if (is("addr_books")) xu.addr_books = cut(v, QP_FIELD);
    else if (is("gaddr_books")) xu.gaddr_books = cut(v, QP_FIELD);
    else if (is("pophost")) add_pophost(v);
    else if (is("pop_cur")) xu.xpop_cur = to_int(v);
    else if (is("rule")) add_rule(v);
    else {
        // Any other key is kept only when it is a valid prefixed template variable name;
        // everything else is dropped. Each name is remembered once in file order, so user_lines
        // writes the variables back in the same order.
        if (user_var_name_ok(key)) {
            std::string val = cut(v, QP_FIELD);
            var_set_request(key.c_str(), val.c_str());  // stored request text: encoded where shown
            if (std::find(xu.uvar_names.begin(), xu.uvar_names.end(), key) == xu.uvar_names.end())
                xu.uvar_names.push_back(key);
        }
    }
}

namespace {

// A value as one line of the file: line breaks would start a new key, so
// they become blanks; the line stays within one piece of the reader.
std::string one_line(std::string_view key, std::string_view value) {
    std::string s(key);
    s += ' ';
    // Line breaks become blanks, and the whole line, key included, is cut to UD_LINE - 1
    // characters.
    for (char c : value) s += (c == '\r' || c == '\n') ? ' ' : c;
    if (s.size() > UD_LINE - 1) s.resize(UD_LINE - 1);
    return s;
}

// Tabs separate the fields of "pophost" and "rule" lines, so a tab inside a field would shift the
// fields after it.
std::string no_tabs(std::string_view v) {
    std::string s(v);
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

bool user_var_name_ok(std::string_view name) {
    const std::string& pre = user_prefix_value();
    // The name must start with a non-empty prefix, be longer than it and be at most 64 characters.
    // With prefix "u_", "u_x1" passes, while "u_" and "u_a b" fail.
    if (pre.empty() || name.size() <= pre.size() || name.size() > 64 || name.compare(0, pre.size(), pre) != 0)
        return false;
    for (char c : name.substr(pre.size()))
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Besides building the lines, this updates xu. It stamps xlog_time, copies this request's address,
// fills "$(pophost)" into xdflt_reply and may reset xpop_cur.
std::vector<std::string> user_lines() {
    std::vector<std::string> L;
    auto put = [&](const char* key, std::string_view value) { L.push_back(one_line(key, value)); };
    auto putn = [&](const char* key, long n) { put(key, std::to_string(n)); };
    // With checksums on, "has_checksum" comes first and "checksum" last, around every other line.
    bool checksum = !ini_true(I_NO_CHECKSUM);

    if (checksum) put("has_checksum", "-1");
    for (const std::string& s : xu.ufrom)
        if (!s.empty()) put("from", s);
    // Folders keep their numbers, and unnamed numbers are skipped, so gaps survive a write.
    for (int n = 0; n < xu.nxfld && n < MAX_FLD; ++n)
        if (!xu.xfld_name[static_cast<size_t>(n)].empty())
            put("folder", std::to_string(n) + " " + xu.xfld_name[static_cast<size_t>(n)]);
    // Written even when empty; the parser ignores the empty value and keeps its default.
    put("sig", cr_encode(xu.xsig));
    if (!xu.uaddress.empty()) put("uaddress", cr_encode(xu.uaddress));
    if (!xu.usex.empty()) put("usex", xu.usex);
    if (!xu.child_edit.empty()) put("child_edit", xu.child_edit);
    if (!xu.parent.empty()) put("parent", xu.parent);
    for (const std::string& s : xu.accept_from) put("af:", s);
    for (const std::string& s : xu.reject_from) put("rf:", s);
    // Children are written only when the user has no parent.
    if (xu.parent.empty())
        for (const std::string& s : xu.children) put("ch:", s);
    put("nm_sound", xu.nm_sound);
    if (!xu.next_item.empty()) put("ni", xu.next_item);
    if (!xu.prev_item.empty()) put("pi", xu.prev_item);
    if (!xu.uvar1.empty()) put("uvar1", xu.uvar1);
    if (!xu.uvar2.empty()) put("uvar2", xu.uvar2);
    if (!xu.uvar3.empty()) put("uvar3", xu.uvar3);
    if (!xu.uvar4.empty()) put("uvar4", xu.uvar4);
    if (xu.gutokc) putn("gutokc", xu.gutokc);
    put("dflt_key", xu.xdflt_key);
    {
        // The host chosen at login, else the name of POP slot 0. The replacement is made in xu
        // itself and cut to the 510 characters the parser keeps.
        std::string host = !xu.xpophost.empty() ? xu.xpophost : xu.xpop_name[0];
        size_t m = xu.xdflt_reply.find("$(pophost)");
        if (!host.empty() && m != std::string::npos) {
            xu.xdflt_reply.replace(m, 10, host);
            if (xu.xdflt_reply.size() > 510) xu.xdflt_reply.resize(510);
        }
        put("dflt_reply", xu.xdflt_reply);
    }
    if (!xu.xdomain.empty()) put("domain", xu.xdomain);
    put("real_name", xu.xreal_name);
    if (xu.xpopall) putn("popall", xu.xpopall);
    putn("v_font", xu.v_font);
    putn("v_myfrom", xu.v_myfrom);
    putn("uage", xu.uage);
    putn("umax_attach", xu.umax_attach);
    putn("refresh", xu.xrefresh);
    if (xu.gnnew_sl) putn("nnew_sl", xu.gnnew_sl);
    putn("frames", xu.xisframes);
    putn("autoadd", xu.xautoadd);
    putn("autoadda", xu.xautoadda);
    if (!xu.abook_only.empty()) put("abo", xu.abook_only);
    if (!xu.xadd_book.empty()) put("add_book", xu.xadd_book);
    if (xu.xpage_size > 0) putn("page_size", xu.xpage_size);
    if (xu.wml_xpage_size > 0) putn("wml_page_size", xu.wml_xpage_size);
    putn("v_headers", xu.v_headers);
    putn("v_inline", xu.v_inline);
    putn("v_asis", xu.v_asis);
    putn("fetch_last", xu.xfetch_last);
    if (xu.rejected) putn("rejected", xu.rejected);
    putn("last_login", xu.xlast_login);
    putn("ll", xu.xll);
    if (xu.xsignin) putn("signin", xu.xsignin);
    if (xu.xprev_signin) putn("prev_signin", xu.xprev_signin);
    if (xu.xcookie) put("c:", tencode(xu.xcookie));
    if (!xu.sort_on.empty()) put("sort_on", xu.sort_on);
    // The time of every write is what login_empty_old_trash measures the user's absence from.
    xu.xlog_time = static_cast<long>(time(nullptr));
    putn("log_time", xu.xlog_time);
    putn("fld", xu.xfolder);
    if (xu.xdstfld) putn("dfld", xu.xdstfld);
    putn("rdst", xu.grdst);
    putn("diskuse", xu.xdiskuse);
    putn("msgs", xu.xmsgs);
    putn("tpl_set", xu.tpl_set);
    putn("disk_quota", xu.xdiskquota);
    putn("max_download_kbytes", xu.xmax_download_kbytes);
    putn("max_download_msgs", xu.xmax_download_msgs);
    putn("nextid", xu.xnextid);
    putn("copyself", xu.xcopyself);
    putn("send_autocc", xu.xautocc);
    putn("rmove", xu.xrmove);
    if (xu.xnosortpick) putn("nosortpick", xu.xnosortpick);
    if (xu.xnosortaddr) putn("nosortaddr", xu.xnosortaddr);
    if (xu.xwysiwyg) putn("wysiwyg", xu.xwysiwyg);
    putn("addsig", xu.xaddsig);
    putn("tcode", xu.xtcode);
    putn("sends", xu.xsends);
    putn("send_day", xu.xsend_day);
    if (xu.body_limit) putn("body_limit", xu.body_limit);
    // "sw" is written only when this request showed a compose or spell page; a stored "sw" alone
    // (g_xsw) does not carry it forward.
    if (xu.g_sw_shown) put("sw", "1");
    xu.xremote_addr = g.remote_addr.substr(0, 510);
    put("remote_addr", xu.xremote_addr);
    if (!xu.addr_books.empty()) put("addr_books", xu.addr_books);
    if (!xu.gaddr_books.empty()) put("gaddr_books", xu.gaddr_books);

    bool written[MAX_POP] = {};
    // Falls back to "110" when I_PORT is empty. Slot 0 always uses this port, while other slots
    // use their own when set.
    std::string port_setting = *wm_ini_get(I_PORT) ? wm_ini_get(I_PORT) : "110";
    for (int n = 0; n < MAX_POP; ++n) {
        size_t s = static_cast<size_t>(n);
        // Slots without host or user are not written. The password is hidden with x_hide keyed by
        // the login name, which x_unhide needs again to read it.
        if (xu.xpop_name[s].empty() || xu.xpop_user[s].empty()) continue;
        std::string port = (n > 0 && !xu.xpop_port[s].empty()) ? xu.xpop_port[s] : port_setting;
        put("pophost", std::to_string(n) + " " + no_tabs(xu.xpop_name[s]) + "\t" + no_tabs(xu.xpop_user[s]) + "\t" +
                           x_hide(xu.xuser, xu.xpop_pass[s], 12) + "\t" + std::to_string(xu.xpop_del[s]) + "\t" +
                           no_tabs(xu.xpop_reply[s]) + "\t" + no_tabs(port));
        written[n] = true;
    }
    // The current slot must be one just written; otherwise it falls back to slot 0.
    if (xu.xpop_cur < 0 || xu.xpop_cur >= MAX_POP || !written[xu.xpop_cur]) xu.xpop_cur = 0;
    putn("pop_cur", xu.xpop_cur);

    const char* no_rule = lang_get("(No Rule)");
    int rn = 0;
    for (int i = 0; i < xu.nrules && i < static_cast<int>(xu.rules.size()); ++i) {
        const UserRule& r = xu.rules[static_cast<size_t>(i)];
        // Rules whose header contains the translated "(No Rule)" text are left out. The rest are
        // renumbered without gaps: keeping rules 0 and 2 writes them as 0 and 1.
        if (no_rule && *no_rule && r.header.find(no_rule) != std::string::npos) continue;
        put("rule", std::to_string(rn++) + " " + no_tabs(r.header) + "\t" + no_tabs(r.contains) + "\t" +
                        no_tabs(r.action) + "\t" + no_tabs(r.folder) + "\t" + no_tabs(r.address) + "\t" +
                        std::to_string(r.ncase) + "\t");
    }
    for (const std::string& name : xu.uvar_names) {
        // Names are checked again since the prefix setting may have changed. Unset or empty values
        // are not written.
        if (!user_var_name_ok(name)) continue;
        const char* val = var_find(name.c_str());
        if (val && *val) put(name.c_str(), val);
    }
    // The count includes the checksum line itself: 40 lines before it give "checksum 41".
    if (checksum) put("checksum", std::to_string(L.size() + 1));
    return L;
}
