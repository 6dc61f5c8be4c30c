// The send command: the composed message from the form, through the SMTP
// relay, with a copy in the copies folder.
//
// The message is written straight to the server as it is produced; uploads
// are streamed from their temporary files through base64, so a large
// attachment never sits in memory whole. Structure:
//   text only                 text/plain (or text/html)
//   with an HTML alternative  multipart/alternative: text, HTML
//   with attachments          multipart/mixed: the text (or the alternative
//                             above), then one part per file
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/sel_ops.h"
#include "quillpad/message/line_source.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/compose.h"
#include "quillpad/send/outgoing.h"
#include "quillpad/send/reply_text.h"
#include "quillpad/send/smtp.h"
#include "quillpad/send/stored_head.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

const char* const kPreamble = "This is a multi-part message in MIME format.";

// "text/plain" or "text/html" from the form's content type.
std::string text_type_field() {
    std::string v = std::string(form_find("content_type")).substr(0, CONTENT_TYPE_MAX);
    v = v.substr(0, v.find(';'));
    std::string t;
    for (char c : v)
        if (c != ' ' && c != '\t') t += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return t == "text/html" ? t : "text/plain";
}

// An answer names the message it answers (read from the stored copy, not
// from the form), so mail readers can show them together.
void answered_thread(Outgoing& m) {
    FileLines msg;
    if (m.fwd_fld < 0 || m.fwd_fld >= MAX_FLD || !msg.open(fld_item(m.fwd_fld, m.fwd_item))) return;
    StoredHead head = read_head(msg);
    ThreadIds t = thread_ids(head.value("message-id"), head.value("references"));
    m.in_reply_to = t.in_reply_to;
    m.references = t.references;
}

bool read_form(Outgoing& m) {
    std::string to = form_to_text();
    if (to.size() > TO_TEXT_MAX) {
        f_error(lang_get("Too many entries in to field (at most %d characters)"), static_cast<int>(TO_TEXT_MAX));
        return false;
    }
    if (to.find_first_not_of(" \t\r\n,") == std::string::npos) {
        f_error("%s", lang_get("To: must be specified\n"));
        return false;
    }
    // The encryption component of this system encrypts nothing: a message
    // the user asked to encrypt or sign is not sent in clear instead.
    std::string pgpto = form_find("pgpto");
    if ((!pgpto.empty() && pgpto.find("(no encryption)") == std::string::npos) || *form_find("send_sign")) {
        f_error(lang_get("Unable to encrypt message %s\n"), lang_get("(encryption is not available)"));
        return false;
    }
    m.to = to;
    m.cc = form_list("cc");
    m.bcc = form_list("bcc");
    m.subject = std::string(form_find("subject")).substr(0, 2000);
    m.reply = get_reply();
    m.autocc = form_true("send_autocc");
    m.text_type = text_type_field();
    if (m.text_type == "text/html" && *form_find("add_br")) m.line_suffix = "<br>";
    m.body = form_find("message");
    do_wrap(m.body, get_send_wrap());
    if (const char* html = nform_find("message_html")) {
        m.has_html = true;
        m.html = html;
    }
    m.addsig = form_true("addsig");
    m.addpgp = form_true("send_addpgp");
    m.fwd_attachments = *form_find("fwdedit_attachments") && *form_find("item");
    m.fwd_fld = atoi(form_find("fld"));
    m.fwd_item = atoi(form_find("item"));
    if (*form_find("item") && !*form_find("fwdedit")) answered_thread(m);
    return true;
}

void write_text_part_headers(MessageOut& out, const std::string& type, const char* cte) {
    out.line("Content-Type: " + type + "; charset=\"" + SEND_CHARSET + "\"");
    out.line(std::string("Content-Transfer-Encoding: ") + cte);
}

// The text and, when there is one, the HTML alternative. `inner` is the
// alternative's boundary (empty without an HTML part); `in_multipart`: a
// boundary follows the text. The line end before a boundary belongs to the
// boundary, so a text part there gets one more to keep its last line's.
void write_texts(MessageOut& out, const Outgoing& m, const std::string& inner, bool in_multipart) {
    std::vector<TextLine> text = text_part_lines(m);
    const char* text_cte = part_encoding(text, inner);
    if (inner.empty()) {
        write_text_part_headers(out, m.text_type, text_cte);
        out.line("");
        write_part_lines(out, text, text_cte);
        if (in_multipart) out.line("");
        return;
    }
    std::vector<TextLine> html = html_part_lines(m);
    const char* html_cte = part_encoding(html, inner);
    out.line("--" + inner);
    write_text_part_headers(out, m.text_type, text_cte);
    out.line("");
    write_part_lines(out, text, text_cte);
    out.line("");
    out.line("--" + inner);
    write_text_part_headers(out, "text/html", html_cte);
    out.line("");
    write_part_lines(out, html, html_cte);
    out.line("");
    out.line("--" + inner + "--");
}

// Everything after DATA up to (not including) the final ".". 1 when the
// whole message went out.
int write_message(MessageOut& out, const Outgoing& m) {
    out.lines(compose_headers(m));
    out.line("MIME-Version: 1.0");
    const bool mixed = !m.uploads.empty() || m.fwd_attachments;
    const std::string outer = make_boundary("");
    const std::string alt = m.has_html ? make_boundary(mixed ? "_alt" : "") : std::string();
    if (mixed) {
        out.line("Content-Type: multipart/mixed;");
        out.line("\tboundary=\"" + outer + "\"");
        out.line("");
        out.line(kPreamble);
        out.line("--" + outer);
        if (m.has_html) {
            out.line("Content-Type: multipart/alternative;");
            out.line("\tboundary=\"" + alt + "\"");
            out.line("");
        }
        write_texts(out, m, alt, true);
        if (m.fwd_attachments && !forward_attachments(out, outer, m.fwd_fld, m.fwd_item)) return 0;
        for (const Upload& u : m.uploads)
            if (!send_attachment(out, u, outer)) return 0;
        out.line("--" + outer + "--");
    } else if (m.has_html) {
        out.line("Content-Type: multipart/alternative;");
        out.line("\tboundary=\"" + alt + "\"");
        out.line("");
        out.line(kPreamble);
        write_texts(out, m, alt, true);
    } else {
        write_texts(out, m, "", false);
    }
    return out.flush() ? 1 : 0;
}

// The message being answered goes to the reply folder chosen on the form.
void move_answered() {
    int src = atoi(form_find("fld"));
    int id = atoi(form_find("item"));
    int dst = atoi(form_find("rdst"));
    xu.grdst = dst;
    if (dst == src || dst < 0 || dst >= MAX_FLD || xu.xfld_name[static_cast<size_t>(dst)].empty()) return;
    if (!fld_readxov(src) || fld_findid(id) < 0) return;
    imsg("move %d to folder %d\n", id, dst);
    if (!fld_item_copy(src, id, dst)) return;
    if (src == 0) sel_pop_delete({id});
    sel_remove(src, {id});
    pop_close();
}

void set_result_vars(const Outgoing& m) {
    var_set("h_to", value_encode(rfc1522s(m.to)));
    var_set("h_cc", value_encode(rfc1522s(m.cc)));
    var_set("h_bcc", value_encode(rfc1522s(m.bcc)));
    var_set("h_date", value_encode(lib_email_date(form_find("send_date"))));
}

int failed(const char* why = nullptr) {
    if (why) f_error(lang_get("Sorry I could not send the message (%s)"), why);
    remove_uploads();
    return 0;
}

}  // namespace

std::string form_list(const char* name) {
    std::string v = form_find(name);
    return strcasecmp(v.c_str(), name) == 0 ? std::string() : v;
}

std::string form_to_text() {
    std::string to = form_list("to");
    std::string tolist = form_find("tolist");
    if (to.empty() && !tolist.empty() && tolist[0] != '(') to = tolist;
    return to;
}

int r_send() {
    if (!user_checkauth() || !request_proven()) return failed();
    Outgoing m;
    if (!read_form(m)) return failed();
    m.uploads = check_attachments();
    const bool log_send = log_topic("send");
    if (log_send) tmsg("r_send: check user");
    if (!pop_open(0)) {
        std::string why = net.reason;
        pop_close();
        return failed(why.c_str());
    }
    pop_close();

    m.to = fix_local(header_clean(m.to));
    m.cc = fix_local(header_clean(m.cc));
    m.bcc = fix_local(header_clean(m.bcc));

    if (log_send) tmsg("r_send: send helo\n");
    SmtpConn conn;
    conn.path = SmtpPath::compose;
    SmtpRecipients rcpt{m.to, m.cc, m.bcc, m.autocc, m.reply};
    if (!smtp_start(conn, envelope_sender(m.reply), rcpt)) return failed();

    if (log_send) tmsg("r_send: send data");
    MessageOut out(conn);
    const std::string copy_path = user_fname("self.tmp");
    // The form's choices are for this message; the user's stored options
    // (the form's defaults) stay as they are.
    const bool copy = form_true("copyself") && out.open_copy(copy_path);
    if (!write_message(out, m)) {
        smtp_abort(conn);
        out.close_copy();
        unlink(copy_path.c_str());
        if (!*f_error_text()) f_error("%s", lang_get("Socket write failed\n"));
        return failed();
    }
    int lines = out.close_copy();
    remove_uploads();
    if (!smtp_finish(conn)) {
        unlink(copy_path.c_str());
        var_set("error", value_encode(net.reason));
        return failed(net.reason.c_str());
    }
    // Filed only once the relay has taken the message.
    if (copy) {
        const int stored_option = xu.xcopyself;
        xu.xcopyself = 1;
        do_copyself(copy_path.c_str(), lines, !m.uploads.empty() || m.fwd_attachments);
        xu.xcopyself = stored_option;
    }
    unlink(copy_path.c_str());
    if (*form_find("item") && form_true("rmove")) move_answered();
    set_result_vars(m);
    return tpl_show("sentok");
}
