// The forward form and the forward command: one or more stored messages
// sent on unchanged, optionally deleted afterwards.
#include <cstdlib>
#include <string>
#include <vector>

#include "quillpad/abook/abook.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/sel_ops.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/mime_tree.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/send/compose.h"
#include "quillpad/send/forward.h"
#include "quillpad/send/outgoing.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

constexpr size_t kFwdListMax = 1000;  // messages one forward command sends

// Splits on commas and whitespace and keeps only whole decimal numbers from 0 to 999999999, at
// most kFwdListMax of them. For example, "5, 7,x,-3,9," gives {5, 7, 9}.
std::vector<int> parse_fwd_list(std::string_view list) {
    std::vector<int> out;
    size_t pos = 0;
    while (pos < list.size() && out.size() < kFwdListMax) {
        size_t start = list.find_first_not_of(", \t\r\n", pos);
        if (start == std::string_view::npos) break;
        size_t end = list.find_first_of(", \t\r\n", start);
        std::string item(list.substr(start, end == std::string_view::npos ? list.npos : end - start));
        char* rest = nullptr;
        long n = strtol(item.c_str(), &rest, 10);
        if (rest && *rest == '\0' && n >= 0 && n < 1000000000) out.push_back(static_cast<int>(n));
        pos = end == std::string_view::npos ? list.size() : end;
    }
    return out;
}

// Also closes the POP session, so each error return in r_doforward can end through it.
int forward_failed() {
    f_error("%s", lang_get("Forwarding failed"));
    pop_close();
    return 0;
}

void set_result_vars() {
    var_set("h_to", value_encode(rfc1522s(form_to_text())));
    var_set("h_cc", value_encode(rfc1522s(form_list("cc"))));
    var_set("h_bcc", value_encode(rfc1522s(form_list("bcc"))));
    var_set("h_date", value_encode(lib_email_date()));
}

}  // namespace

// A single item from the form wins over the folder selection. The list built here always ends in a
// comma, which parse_fwd_list skips.
int r_forward() {
    if (!user_checkauth()) return 0;
    sel_take_folders();
    if (!sel_read_current()) return 0;
    const char* item = form_find("item");
    std::string list;
    int n = 0;
    if (*item) {
        list = std::to_string(atoi(item)) + ",";
        n = 1;
        int i = fld_findid(atoi(item));
        // Only the single-message form gets the stored subject as a preset.
        if (i >= 0) var_set("h_subject_raw", value_encode(rfc1522s(fld_getrec(i)->get(H_SUBJECT))));
    } else if (get_sel() > 0) {
        for (int id : fops.sel) list += std::to_string(id) + ",";
        n = static_cast<int>(fops.sel.size());
    } else {
        f_error("%s", lang_get("No items selected\n"));
        return 0;
    }
    var_set("fwd_list", list);
    var_set("nfwd", std::to_string(n));
    user_picklist();
    return tpl_show("forward");
}

int r_doforward() {
    // Unlike the form page, the command sends mail, so it also needs the request's proof.
    if (!user_checkauth() || !request_proven()) return 0;
    const int fld = atoi(form_find("fld"));
    std::vector<int> ids = parse_fwd_list(form_find("fwd_list"));
    if (ids.empty()) {
        f_error("%s", lang_get("No items selected\n"));
        return 0;
    }
    g.ui_changed = true;  // the send counters
    std::vector<int> sent;
    // Messages are sent in list order, and the first failure ends the command. Messages already
    // sent stay sent and flagged, and nothing is deleted.
    for (int id : ids) {
        // Each forward starts with fresh boundaries.
        boundary_clear();
        // id may be renumbered here when an inbox body is fetched, so the flag and the delete list
        // use the new number.
        std::string path = stored_message(fld, id);
        FileLines msg;
        if (path.empty() || !msg.open(path)) {
            f_error("%s", lang_get("Cannot get message to forward"));
            return forward_failed();
        }
        if (!forward_msg_form(msg)) return forward_failed();
        flags_add(fld, id, "forwarded,");
        sent.push_back(id);
    }
    // Deletes only the messages that were sent. For the inbox, sel_pop_delete runs before the
    // folder's records are removed.
    if (form_true("action_senddel") && fld_readxov(fld)) {
        for (int id : sent) imsg("Deleting message %d %s\n", id, "");
        if (fld == 0) sel_pop_delete(sent);
        sel_remove(fld, sent);
    }
    set_result_vars();
    pop_close();
    return tpl_show("sentok");
}
