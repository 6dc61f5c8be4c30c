// The message list section of a list page: one copy of the item template per
// message, newest first, with the message's variables substituted.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/date_vars.h"
#include "quillpad/message/headers.h"
#include "quillpad/message/date_short.h"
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
    // A static local is set on the first call, so every later call in the process returns that
    // same time.
    static const time_t now = time(nullptr);
    return now;
}

// Header-match marks: each `match` entry sets its variable for this record.
void set_match_vars(const IdxRec& r) {
    // A match applies to each slot whose name begins with the match's header, compared without
    // case. When several slots share one variable, the last slot wins. Each variable gets the
    // match's value or an empty string.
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
    // Returns the first configured account whose user and host both equal the record's. Accounts
    // with an empty name are skipped.
    for (int i = 0; i < MAX_POP; i++) {
        size_t s = static_cast<size_t>(i);
        if (xu.xpop_name[s].empty()) continue;
        if (r.get(H_POPUSER) == xu.xpop_user[s] && r.get(H_POPHOST) == xu.xpop_name[s]) return i;
    }
    return -1;
}

// A row's variables. Each row works out only those that the item template
// names; the last row shown sets them all, so that the rest of the page sees
// every variable as it always did.
enum RowVar {
    // Each enumerator indexes kRowVarNames, so both lists must stay in the same order and the same
    // length.
    V_B_ITEM, V_ITEM, V_H_UIDL, V_B_REPLY, V_B_FORWARD, V_B_FORWARD_EDIT, V_H_ISREAD, V_H_ISUNSEEN,
    V_H_ISREPLIED, V_H_ISFORWARDED, V_H_ISATTACHED, V_H_ISREMOTE, V_H_POPN, V_H_POPHOST, V_H_POPUSER,
    V_H_FROM, V_H_TO, V_H_CC, V_H_PRI, V_H_STATUS, V_H_LINES, V_H_BYTES, V_H_KBYTES, V_H_DATE,
    V_H_DATE_TRIM, V_H_DATE_DAY, V_H_DATE_TIME, V_H_DATE_T24, V_H_DATE_SHORT, V_H_FROM_TRIM, V_H_TO_TRIM,
    V_H_FROM_TRIM2, V_H_SUBJECT, V_H_SUBJECT_30, V_H_SUBJECT_40, V_H_SUBJECT_60, V_COUNT
};
constexpr const char* kRowVarNames[V_COUNT] = {
    "b_item", "item", "h_uidl", "b_reply", "b_forward", "b_forward_edit", "h_isread", "h_isunseen",
    "h_isreplied", "h_isforwarded", "h_isattached", "h_isremote", "h_popn", "h_pophost", "h_popuser",
    "h_from", "h_to", "h_cc", "h_pri", "h_status", "h_lines", "h_bytes", "h_kbytes", "h_date",
    "h_date_trim", "h_date_day", "h_date_time", "h_date_t24", "h_date_short", "h_from_trim", "h_to_trim",
    "h_from_trim2", "h_subject", "h_subject_30", "h_subject_40", "h_subject_60"};

struct RowVarUse {
    bool on[V_COUNT];
    bool any(std::initializer_list<RowVar> vs) const {
        for (RowVar v : vs)
            if (on[v]) return true;
        return false;
    }
};

RowVarUse every_row_var() {
    RowVarUse use;
    for (bool& b : use.on) b = true;
    return use;
}

// The variables that item_tpl names ("%%name%%", with or without a cut or
// "%%esc%%" after it). A NUL in the template ends a name early: then all.
RowVarUse row_vars_named(const std::string& item_tpl) {
    // A NUL in the template makes the search below unreliable, so every variable is switched on.
    if (item_tpl.find('\0') != std::string::npos) return every_row_var();
    RowVarUse use;
    // Only the exact "%%name%%" form counts. "%%h_subject_30%%" turns on V_H_SUBJECT_30 but not
    // V_H_SUBJECT, because "%%h_subject%%" is not a substring of it.
    for (int v = 0; v < V_COUNT; v++)
        use.on[v] = item_tpl.find("%%" + std::string(kRowVarNames[v]) + "%%") != std::string::npos;
    return use;
}

void set_item_vars(const IdxRec& r, int fld, const std::string& token, const RowVarUse& use) {
    auto set = [&](RowVar v, const std::string& value) {
        if (use.on[v]) var_set(kRowVarNames[v], value);
    };
    // The id is URL-encoded for the links and value-encoded for the item and h_uidl variables.
    std::string id = r.str(H_ID);
    std::string eid = url_encode(id);
    const std::string& script = g.path_script;
    char buf[1200];
    if (use.on[V_B_ITEM]) {
        snprintf(buf, sizeof buf, "%s?cmd=item&amp;utoken=%s&amp;item=%s&amp;fld=%d", script.c_str(), token.c_str(),
                 eid.c_str(), fld);
        var_set("b_item", buf);
    }
    if (use.any({V_ITEM, V_H_UIDL})) {
        std::string vid = value_encode(id);
        set(V_ITEM, vid);
        set(V_H_UIDL, vid);
    }
    if (use.on[V_B_REPLY]) {
        snprintf(buf, sizeof buf, "%s?cmd=reply&amp;item=%s&amp;utoken=%s&amp;fld=%d", script.c_str(), eid.c_str(),
                 token.c_str(), fld);
        var_set("b_reply", buf);
    }
    if (use.on[V_B_FORWARD]) {
        snprintf(buf, sizeof buf, "%s?cmd=forward&amp;utoken=%s&amp;item=%s&amp;fld=%d", script.c_str(), token.c_str(),
                 eid.c_str(), fld);
        var_set("b_forward", buf);
    }
    if (use.on[V_B_FORWARD_EDIT]) {
        snprintf(buf, sizeof buf, "%s?cmd=forward_edit&amp;utoken=%s&amp;item=%s&amp;fld=%d", script.c_str(),
                 token.c_str(), eid.c_str(), fld);
        var_set("b_forward_edit", buf);
    }

    set(V_H_ISREAD, yes(r.has_flag("read,")));
    set(V_H_ISUNSEEN, yes(r.has_flag("unseen,")));
    set(V_H_ISREPLIED, yes(r.has_flag("replied,")));
    set(V_H_ISFORWARDED, yes(r.has_flag("forwarded,")));
    set(V_H_ISATTACHED, yes(r.has_flag("file,")));
    set(V_H_ISREMOTE, yes(r.get(H_REMOTE) == "1"));
    // h_popn is set only when an account matches. Otherwise the variable keeps whatever it held
    // before.
    if (use.on[V_H_POPN]) {
        int popn = record_popn(r);
        if (popn >= 0) var_set("h_popn", std::to_string(popn));
    }
    std::string_view popuser = r.get(H_POPUSER);
    // h_pophost is empty when the POP user already contains '@'.
    if (use.on[V_H_POPHOST])
        var_set("h_pophost", popuser.find('@') != std::string_view::npos ? std::string() : value_encode(r.get(H_POPHOST)));
    if (use.on[V_H_POPUSER]) var_set("h_popuser", value_encode(popuser));

    // From and To are decoded once and shared by their plain and trimmed variables.
    std::string from, to;
    if (use.any({V_H_FROM, V_H_FROM_TRIM, V_H_FROM_TRIM2})) from = list_decode_words(r.get(H_FROM));
    if (use.any({V_H_TO, V_H_TO_TRIM})) to = list_decode_words(r.get(H_TO));
    if (use.on[V_H_FROM]) var_set("h_from", value_encode(from));
    if (use.on[V_H_TO]) var_set("h_to", value_encode(to));
    if (use.on[V_H_CC]) var_set("h_cc", value_encode(list_decode_words(r.get(H_CC))));
    if (use.on[V_H_PRI]) var_set("h_pri", show_priority(r.get(H_X_PRIORITY)));
    if (use.on[V_H_STATUS]) var_set("h_status", value_encode(r.get(H_STATUS)));
    if (use.on[V_H_LINES]) var_set("h_lines", value_encode(r.get(H_LINES)));
    if (use.on[V_H_BYTES]) var_set("h_bytes", value_encode(r.get(H_BYTES)));
    // Kilobytes are rounded to a whole number: 1600 bytes is 1.5625 and shows as "2".
    if (use.on[V_H_KBYTES]) {
        double bytes = strtod(r.str(H_BYTES).c_str(), nullptr);
        snprintf(buf, sizeof buf, "%0.0f", bytes / 1024.0);
        var_set("h_kbytes", buf);
    }

    std::string date = r.str(H_DATE);
    if (use.on[V_H_DATE]) var_set("h_date", value_encode(date));
    if (use.on[V_H_DATE_TRIM]) var_set("h_date_trim", value_encode(h_date_trim(date.c_str())));
    if (use.on[V_H_DATE_DAY]) var_set("h_date_day", value_encode(h_date_day_vars(date.c_str())));
    if (use.on[V_H_DATE_TIME]) var_set("h_date_time", value_encode(h_date_time(date.c_str())));
    if (use.on[V_H_DATE_T24]) var_set("h_date_t24", value_encode(h_date_t24(date.c_str())));
    if (use.on[V_H_DATE_SHORT]) var_set("h_date_short", value_encode(h_date_short(date.c_str(), list_now())));

    // The `_trim2` form is the trimmed sender up to its first '@'. With no '@' it is the whole
    // trimmed text.
    if (use.any({V_H_FROM_TRIM, V_H_FROM_TRIM2})) {
        std::string from_trim = h_from_trim(from);
        set(V_H_FROM_TRIM, value_encode(from_trim));
        set(V_H_FROM_TRIM2, value_encode(from_trim.substr(0, from_trim.find('@'))));
    }
    if (use.on[V_H_TO_TRIM]) var_set("h_to_trim", value_encode(h_from_trim(to)));

    if (use.any({V_H_SUBJECT, V_H_SUBJECT_30, V_H_SUBJECT_40, V_H_SUBJECT_60})) {
        std::string subject = list_decode_words(r.get(H_SUBJECT));
        // A subject that is blank after decoding shows the localized "(no subject)".
        if (whitespace(subject.c_str())) subject = lang_get("(no subject)");
        std::string esub = value_encode(subject);
        set(V_H_SUBJECT, esub);
        // The cuts are applied to the already-encoded subject text.
        if (use.on[V_H_SUBJECT_30]) var_set("h_subject_30", h_trim(esub.c_str(), 30));
        if (use.on[V_H_SUBJECT_40]) var_set("h_subject_40", h_trim(esub.c_str(), 40));
        if (use.on[V_H_SUBJECT_60]) var_set("h_subject_60", h_trim(esub.c_str(), 60));
    }
}

}  // namespace

void tpl_show_list() {
    const FolderIndex& idx = fldst.mainidx;
    const int n = idx.num();
    // The item template is cut to 9999 characters before use.
    std::string item_tpl = tpl.item_tpl.substr(0, 9999);
    // An empty folder writes no rows and sets no row variables.
    if (n == 0) return;
    // An item template substitutes variables but runs no conditions: the
    // "select all" state reaches each row's checkbox as a ready attribute.
    var_set("sel_checked", strcmp(var_find("selall"), "checked") == 0 ? " checked" : "");
    int page = g.gwml ? xu.wml_xpage_size : xu.xpage_size;
    // By default every record is listed, starting from the last index and walking back toward 0.
    int start = n - 1, count = n;
    if (ini_true(I_USE_PAGE_SIZE) && page > 0) {
        const char* upto = form_find("upto");
        if (*upto) start = atoi(upto);
        if (start > n - 1) start = n - 1;
        if (start < 0) start = 0;
        count = page;
    }
    // With the limit on, rows stop once the bytes sent plus 40 reach body_limit.
    const bool limit = ini_true(I_LIMIT_LIST) && xu.body_limit > 0;
    const bool log_limit = log_topic("body_limit");
    const std::string token = url_encode(page_token());
    const int fld = fldst.curfld;
    const RowVarUse named = row_vars_named(item_tpl);
    const IdxRec* last = nullptr;
    int shown = 0;
    // With 50 records, upto 49 and a page of 20, rows are written for indexes 49 down to 30.
    for (int i = start; i >= 0 && shown < count; i--) {
        if (limit) {
            if (log_limit) tmsg("+ body_limit=%d gsent=%ld", xu.body_limit, qlog.gsent);
            if (qlog.gsent + 40 >= xu.body_limit) break;
        }
        const IdxRec& r = idx.recs[static_cast<size_t>(i)];
        set_match_vars(r);
        set_item_vars(r, fld, token, named);
        last = &r;
        shown++;
        var_set("list_i", std::to_string(shown));
        // list_m counts from the end of the index: index 49 of 50 gives 1.
        var_set("list_m", std::to_string(n - i));
        std::string out = tpl_replace_vars(item_tpl);
        out += '\n';
        gwrite(out);
    }
    // The last row shown is set again with every variable, so the rest of the page sees all of
    // them.
    if (last) set_item_vars(*last, fld, token, every_row_var());
}
