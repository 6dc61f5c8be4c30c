// Reply, reply to all and the edited forward: each loads a stored message,
// marks it, fills the compose form from its headers and shows the form; the
// send command then sends what the user made of it.
#include "quillpad/send/reply.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/mime_tree.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/compose.h"
#include "quillpad/send/forward.h"
#include "quillpad/send/reply_text.h"
#include "quillpad/send/stored_head.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

ReplyState reply_state;

namespace {

// A form field that must hold a number from 0 to max (an empty field is 0).
bool number_field(const char* name, long max, int& out) {
    const char* v = form_find(name);
    char* end = nullptr;
    long n = *v ? strtol(v, &end, 10) : 0;
    if ((*v && (*end || !isdigit(static_cast<unsigned char>(*v)))) || n < 0 || n > max) return false;
    out = static_cast<int>(n);
    return true;
}

// Loads message "item" of folder "fld" (a body still on the server is
// fetched first), marks it with `flag` and reads its headers. False after
// an error, which has been reported.
bool open_original(const char* flag, StoredHead& head) {
    if (!user_checkauth() || !request_proven()) return false;
    int fld = 0, id = 0;
    if (!number_field("fld", MAX_FLD - 1, fld) || !number_field("item", 999999999, id)) {
        f_error("%s", lang_get("Cannot get message"));
        return false;
    }
    std::string path = stored_message(fld, id, "Cannot get message");
    FileLines msg;
    if (path.empty() || !msg.open(path)) {
        if (!*f_error_text()) f_error("%s", lang_get("Cannot get message"));
        return false;
    }
    head = read_head(msg);
    flags_add(fld, id, flag);
    xu.xfolder = fld;
    reply_state.path = path;
    var_set("item", std::to_string(id));
    return true;
}

void set_subject_vars(const StoredHead& head) {
    const std::string subject = rfc1522s(head.subject);
    var_set("h_subject_raw", value_encode(subject));
    const bool has_re = strncasecmp(subject.c_str(), "re:", 3) == 0;
    var_set("h_subject", value_encode(subject.empty() || has_re ? subject : "Re: " + subject));
}

// The names of the message's attachments, for the edited forward's choice.
std::string attachment_names(const std::string& path) {
    FileLines msg;
    if (!msg.open(path)) return {};
    MimeTree tree;
    mime_scan(msg, tree);
    std::string names;
    for (size_t i = 1; i < tree.parts.size(); i++) {
        const MimePart& p = tree.parts[i];
        if (p.number <= 0 || p.h.name.empty() || p.multipart()) continue;
        if (!names.empty()) names += ", ";
        names += nopath(p.h.name);
    }
    return names;
}

// The compose form with the pick lists; a new text starts the spelling
// checker afresh.
int show_form(const char* page) {
    compose_page_vars();
    return show_compose(page);
}

int reply(bool to_all) {
    StoredHead head;
    if (!open_original("replied,", head)) return 0;
    const std::string from = head.value("from");
    const std::string reply_to = head.value("reply-to");
    set_subject_vars(head);
    var_set("h_cc", "");
    if (!to_all) {
        // Every mailbox of the header (a Reply-To may name several); a
        // text without one gives none rather than a local name.
        auto mailboxes = [](const std::string& v) {
            return v.find('@') == std::string::npos ? std::string() : addr_list_tidy(v);
        };
        var_set("h_from", value_encode(rfc1522s(from)));
        var_set("a_from", value_encode(mailboxes(from)));
        if (!reply_to.empty()) {
            var_set("h_reply", value_encode(rfc1522s(reply_to)));
            var_set("a_reply", value_encode(mailboxes(reply_to)));
        }
        return show_form("send");
    }
    // Where the sender asked answers to go, then everyone it went to.
    std::string list = reply_to.empty() ? from : reply_to;
    for (const char* name : {"to", "cc"})
        if (std::string more = head.value(name); !more.empty()) list += (list.empty() ? "" : ", ") + more;
    const std::string shown = value_encode(rfc1522s(list));
    const std::string addrs = value_encode(replyall_tidy(list));
    var_set("h_from", shown);
    var_set("h_reply", shown);
    var_set("a_from", addrs);
    var_set("a_reply", addrs);
    return show_form("send");
}

}  // namespace

int f_reply() { return reply(false); }

int f_replyall() { return reply(true); }

int f_forward_edit() {
    StoredHead head;
    if (!open_original("forwarded,", head)) return 0;
    set_subject_vars(head);
    var_set("h_from", "");
    for (const char* name : {"fwdedit", "fwdedit_headers", "fwdedit_attachments"}) var_set(name, "checked");
    var_set("attachment_names", value_encode(attachment_names(reply_state.path)));
    return show_form("fwdedit");
}

// The quote directives: the answered message's text, each line behind the
// site's quote prefix, encoded for the page.
void tpl_show_quoted(const char* line_end) {
    if (reply_state.path.empty()) return;
    FileLines msg;
    if (!msg.open(reply_state.path)) return;
    tpl_write(quote_message(msg, wm_ini_get(I_REPLY_PREFIX), line_end, g.gwml));
}
