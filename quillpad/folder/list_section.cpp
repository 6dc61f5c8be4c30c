// The message list section of a list page: one copy of the item template per
// message, newest first, with the message's variables substituted.
#include <cstdio>
#include <cstring>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/date_short.h"
#include "quillpad/message/headers.h"
#include "quillpad/message/parsedate.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// One clock reading for every row of the page.
time_t list_now() {
    static const time_t now = time(nullptr);
    return now;
}

// Header-match marks: each `match` entry sets its variable for this record.
void set_match_vars(const IdxRec& r) {
    for (const IniMatch& m : ini.matches) {
        for (int slot = 0; slot < nhead; slot++) {
            if (strncasecmp(h_names[slot], m.header.c_str(), m.header.size()) != 0) continue;
            bool found = r.get(slot).find(m.text) != std::string_view::npos;
            if (m.negate) found = !found;
            var_set(m.var.c_str(), found ? m.value.c_str() : "");
        }
    }
}

const char* yes(bool b) { return b ? "1" : "0"; }

// The user's POP3 account that a record came from, or -1.
int record_popn(const IdxRec& r) {
    for (int i = 0; i < MAX_POP; i++) {
        size_t s = static_cast<size_t>(i);
        if (xu.xpop_name[s].empty()) continue;
        if (r.get(H_POPUSER) == xu.xpop_user[s] && r.get(H_POPHOST) == xu.xpop_name[s]) return i;
    }
    return -1;
}

void set_item_vars(const IdxRec& r, int fld, const std::string& token) {
    std::string id = r.str(H_ID);
    std::string eid = url_encode(id);
    const std::string& script = g.path_script;
    char buf[1200];
    snprintf(buf, sizeof buf, "%s?cmd=item&amp;utoken=%s&amp;item=%s&amp;fld=%d", script.c_str(), token.c_str(),
             eid.c_str(), fld);
    var_set("b_item", buf);
    std::string vid = value_encode(id);
    var_set("item", vid);
    var_set("h_uidl", vid);
    snprintf(buf, sizeof buf, "%s?cmd=reply&amp;item=%s&amp;utoken=%s&amp;fld=%d", script.c_str(), eid.c_str(),
             token.c_str(), fld);
    var_set("b_reply", buf);
    snprintf(buf, sizeof buf, "%s?cmd=forward&amp;utoken=%s&amp;item=%s&amp;fld=%d", script.c_str(), token.c_str(),
             eid.c_str(), fld);
    var_set("b_forward", buf);
    snprintf(buf, sizeof buf, "%s?cmd=forward_edit&amp;utoken=%s&amp;item=%s&amp;fld=%d", script.c_str(),
             token.c_str(), eid.c_str(), fld);
    var_set("b_forward_edit", buf);

    var_set("h_isread", yes(r.has_flag("read,")));
    var_set("h_isunseen", yes(r.has_flag("unseen,")));
    var_set("h_isreplied", yes(r.has_flag("replied,")));
    var_set("h_isforwarded", yes(r.has_flag("forwarded,")));
    var_set("h_isattached", yes(r.has_flag("file,")));
    var_set("h_isremote", yes(r.get(H_REMOTE) == "1"));
    int popn = record_popn(r);
    if (popn >= 0) var_set("h_popn", std::to_string(popn));
    std::string_view popuser = r.get(H_POPUSER);
    var_set("h_pophost", popuser.find('@') != std::string_view::npos ? std::string() : value_encode(r.get(H_POPHOST)));
    var_set("h_popuser", value_encode(popuser));

    std::string from = list_decode_words(r.get(H_FROM));
    std::string to = list_decode_words(r.get(H_TO));
    var_set("h_from", value_encode(from));
    var_set("h_to", value_encode(to));
    var_set("h_cc", value_encode(list_decode_words(r.get(H_CC))));
    var_set("h_pri", show_priority(r.get(H_X_PRIORITY)));
    var_set("h_status", value_encode(r.get(H_STATUS)));
    var_set("h_lines", value_encode(r.get(H_LINES)));
    var_set("h_bytes", value_encode(r.get(H_BYTES)));
    double bytes = strtod(r.str(H_BYTES).c_str(), nullptr);
    snprintf(buf, sizeof buf, "%0.0f", bytes / 1024.0);
    var_set("h_kbytes", buf);

    std::string date = r.str(H_DATE);
    var_set("h_date", value_encode(date));
    var_set("h_date_trim", value_encode(h_date_trim(date.c_str())));
    var_set("h_date_day", value_encode(h_date_day(date.c_str())));
    var_set("h_date_time", value_encode(h_date_time(date.c_str())));
    var_set("h_date_t24", value_encode(h_date_t24(date.c_str())));
    var_set("h_date_short", value_encode(h_date_short(date.c_str(), list_now())));

    std::string from_trim = h_from_trim(from);
    var_set("h_from_trim", value_encode(from_trim));
    var_set("h_to_trim", value_encode(h_from_trim(to)));
    var_set("h_from_trim2", value_encode(from_trim.substr(0, from_trim.find('@'))));

    std::string subject = list_decode_words(r.get(H_SUBJECT));
    if (whitespace(subject.c_str())) subject = lang_get("(no subject)");
    std::string esub = value_encode(subject);
    var_set("h_subject", esub);
    var_set("h_subject_30", h_trim(esub.c_str(), 30));
    var_set("h_subject_40", h_trim(esub.c_str(), 40));
    var_set("h_subject_60", h_trim(esub.c_str(), 60));
}

}  // namespace

void tpl_show_list() {
    const FolderIndex& idx = fldst.mainidx;
    const int n = idx.num();
    std::string item_tpl = tpl.item_tpl.substr(0, 9999);
    if (n == 0) return;
    // An item template substitutes variables but runs no conditions: the
    // "select all" state reaches each row's checkbox as a ready attribute.
    var_set("sel_checked", strcmp(var_find("selall"), "checked") == 0 ? " checked" : "");
    int page = g.gwml ? xu.wml_xpage_size : xu.xpage_size;
    int start = n - 1, count = n;
    if (ini_true(I_USE_PAGE_SIZE) && page > 0) {
        const char* upto = form_find("upto");
        if (*upto) start = atoi(upto);
        if (start > n - 1) start = n - 1;
        if (start < 0) start = 0;
        count = page;
    }
    const bool limit = ini_true(I_LIMIT_LIST) && xu.body_limit > 0;
    const bool log_limit = log_topic("body_limit");
    const std::string token = url_encode(page_token());
    const int fld = fldst.curfld;
    int shown = 0;
    for (int i = start; i >= 0 && shown < count; i--) {
        if (limit) {
            if (log_limit) tmsg("+ body_limit=%d gsent=%ld", xu.body_limit, qlog.gsent);
            if (qlog.gsent + 40 >= xu.body_limit) break;
        }
        const IdxRec& r = idx.recs[static_cast<size_t>(i)];
        set_match_vars(r);
        set_item_vars(r, fld, token);
        shown++;
        var_set("list_i", std::to_string(shown));
        var_set("list_m", std::to_string(n - i));
        std::string out = tpl_replace_vars(item_tpl);
        out += '\n';
        gwrite(out);
    }
}
