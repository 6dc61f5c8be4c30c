// Forwarding one stored message: its headers (less the ones that described
// its first delivery), "Resent-" headers, and its body as stored. With a
// note, the message becomes multipart/mixed with a fresh boundary: the note
// first, then the stored body under its own content headers, so a message
// in any structure or transfer encoding arrives intact.
#include "quillpad/send/forward.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/index.h"
#include "quillpad/message/mime_tree.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/compose.h"
#include "quillpad/send/message_out.h"
#include "quillpad/send/outgoing.h"
#include "quillpad/send/smtp.h"
#include "quillpad/send/stored_head.h"

namespace {

// Case-insensitive prefix test for the headers that describe a body's MIME structure.
bool content_header(std::string_view line) {
    return starts_nc(line, "content-") || starts_nc(line, "mime-version:");
}

// Headers that described the message's first delivery or its place in this
// mailbox, or that the forward writes again itself.
bool left_out(const StoredHeader& h, const ForwardArgs& a, bool odd_flags) {
    static const char* const always[] = {"subject:", "message-id:", "status:", "x-uidl:", "qxflags:",
                                         "delivered-to:", "fernmail_flags:", "bcc:"};
    for (const char* n : always)
        if (starts_nc(h.name_line, n)) return true;
    // With the odd supervision flag set, the stored message's trace lines are dropped too.
    if (odd_flags && starts_nc(h.name_line, "received:")) return true;
    // With a note, the stored content headers move into the inner part, so they are kept out of
    // the outer headers.
    if (!a.note.empty() && content_header(h.name_line)) return true;
    // As the user's own message, the forward writes its own From, To and Date, so the stored ones
    // go.
    if (a.myfrom) {
        static const char* const own[] = {"to:", "date:", "reply:", "reply-to:", "sender:", "cc:"};
        for (const char* n : own)
            if (starts_nc(h.name_line, n)) return true;
    }
    return false;
}

// Compares the form's choice case-insensitively with the translated pick-list texts. Any other
// text replaces the stored subject.
std::string forward_subject(const std::string& wanted, const std::string& stored) {
    if (wanted.empty() || strcasecmp(wanted.c_str(), lang_get("(From message)")) == 0) return stored;
    if (strcasecmp(wanted.c_str(), lang_get("(Fwd: From message)")) == 0) return "Fwd: " + stored;
    return wanted;
}

void write_note(MessageOut& out, const std::string& note, const std::string& boundary) {
    std::string text = note;
    do_wrap(text, get_send_wrap());
    std::vector<TextLine> lines;
    // Splits the wrapped note on CR, LF or CR LF, the same way qprint does. A note that ends in a
    // line end gets one empty last line.
    for (size_t pos = 0; pos <= text.size();) {
        size_t eol = text.find_first_of("\r\n", pos);
        lines.push_back({text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos), true});
        if (eol == std::string::npos) break;
        pos = eol + ((text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
    }
    lines.push_back({"", true});
    std::string banner = lang_get("****** Forwarded Message is in next mime section *******\r\n");
    while (!banner.empty() && (banner.back() == '\n' || banner.back() == '\r')) banner.pop_back();
    lines.push_back({banner, true});
    // The encoding is chosen from every note line, including the banner, and checked against the
    // boundary.
    const char* cte = part_encoding(lines, boundary);
    out.line("Content-Type: text/plain; charset=\"" + std::string(SEND_CHARSET) + "\"");
    out.line(std::string("Content-Transfer-Encoding: ") + cte);
    out.line("");
    for (const TextLine& l : lines) imsg("Note line: %s\n", l.text.c_str());
    write_part_lines(out, lines, cte);
}

}  // namespace

int forward_msg(LineSource& msg, const ForwardArgs& a) {
    ForwardArgs args = a;
    // A recipient field whose value is its own name is the form's hint text, so it is treated as
    // empty.
    for (auto [field, name] : {std::pair{&args.to, "to"}, {&args.cc, "cc"}, {&args.bcc, "bcc"}})
        if (strcasecmp(field->c_str(), name) == 0) field->clear();
    if (args.to.find_first_not_of(" \t,") == std::string::npos) {
        f_error("%s", lang_get("To: must be specified"));
        return 0;
    }
    args.to = fix_local(header_clean(args.to));
    args.cc = fix_local(header_clean(args.cc));
    args.bcc = fix_local(header_clean(args.bcc));
    // The flags count as "odd" when they parse as a number with bit 1 set. Text that is not a
    // number parses as 0.
    const bool odd_flags = !args.flags.empty() && (atol(args.flags.c_str()) & 1);

    StoredHead head = read_head(msg);
    SmtpConn conn;
    conn.path = SmtpPath::forward;
    SmtpRecipients rcpt{args.to, args.cc, args.bcc, args.autocc, args.reply_addr};
    if (!smtp_start(conn, envelope_sender(args.from), rcpt)) return 0;

    MessageOut out(conn);
    // Content headers of the stored message: with a note they head its part.
    std::vector<std::string> content;
    // Content headers are gathered before the left_out check, because with a note left_out drops
    // them from the outer headers. MIME-Version stays out because the outer message writes its
    // own.
    for (const StoredHeader& h : head.headers) {
        if (!args.note.empty() && content_header(h.name_line) && !starts_nc(h.name_line, "mime-version:"))
            content.insert(content.end(), h.lines.begin(), h.lines.end());
        if (left_out(h, args, odd_flags)) continue;
        if (args.myfrom && starts_nc(h.name_line, "from:")) {
            // A real name is added only when the From text is a bare address with no angle
            // brackets.
            if (!xu.xreal_name.empty() && args.from.find('<') == std::string::npos)
                out.lines(fold_header("From", format_mailbox(xu.xreal_name, args.from)));
            else
                out.lines(fold_header("From", encode_addr_list(args.from)));
            continue;
        }
        for (const std::string& l : h.lines) out.line(l);
    }
    out.lines(fold_header("Subject", encode_rfc1522(rfc1522s(forward_subject(args.subject, head.subject)))));
    out.lines(fold_header("Resent-to", encode_addr_list(args.to)));
    if (args.myfrom) out.lines(fold_header("To", encode_addr_list(args.to)));
    if (!args.cc.empty()) out.lines(fold_header("Resent-cc", encode_addr_list(args.cc)));
    out.lines(fold_header("Resent-from", encode_addr_list(args.resent_from)));
    // As the user's own message it carries a fresh Date; otherwise the stored Date stays and a
    // Resent-date is added.
    out.lines(fold_header(args.myfrom ? "Date" : "Resent-date", lib_email_date()));
    out.lines(fold_header("Message-id", lib_email_mid()));
    if (!args.flags.empty()) {
        if (odd_flags) out.lines(fold_header("X-Child-To", header_clean(xu.xuser)));
        out.lines(fold_header("Qxflags", header_clean(args.flags)));
    }
    // Only a forward with a note needs a boundary. Without one, the stored body follows the
    // headers directly as its own top-level body.
    const std::string boundary = args.note.empty() ? std::string() : make_boundary("_fwd");
    if (!args.note.empty()) {
        out.line("MIME-Version: 1.0");
        out.line("Content-Type: multipart/mixed;");
        out.line("\tboundary=\"" + boundary + "\"");
    }
    out.line("");
    if (!args.note.empty()) {
        out.line("This is a multi-part message in MIME format.");
        out.line("--" + boundary);
        write_note(out, args.note, boundary);
        out.line("--" + boundary);
        // A stored message with no content headers is labelled plain text in its part.
        if (content.empty()) content.push_back("Content-Type: text/plain");
        for (const std::string& l : content) out.line(l);
        out.line("");
    }
    MsgLine l;
    std::string line;
    bool more = true, ended_with_eol = false;
    // Copies the stored body line by line and stops early once a write has failed. The flush below
    // then reports the failure.
    for (;;) {
        read_line(msg, l, line, more);
        if (!more) break;
        out.line(line);
        ended_with_eol = l.eol;
        if (out.failed()) break;
    }
    if (!args.note.empty()) {
        // The line end before a boundary belongs to the boundary: the
        // stored body's own last line end needs one more.
        if (ended_with_eol) out.line("");
        out.line("--" + boundary + "--");
    }
    // A failed write aborts the SMTP transaction instead of finishing it, so the relay gets no
    // partial message.
    if (!out.flush()) {
        smtp_abort(conn);
        f_error("%s", lang_get("Socket write failed\n"));
        return 0;
    }
    if (!smtp_finish(conn)) {
        f_error("%s", header_clean(net.reason).c_str());
        return 0;
    }
    return 1;
}

int forward_msg_form(LineSource& msg) {
    ForwardArgs a;
    a.subject = form_find("subject");
    // The envelope sender, the Resent-from value and the address for the automatic copy are all
    // the user's reply address.
    a.from = a.resent_from = a.reply_addr = get_reply();
    a.to = form_to_text();
    a.cc = form_list("cc");
    a.bcc = form_list("bcc");
    a.note = form_find("fwd_note");
    a.myfrom = form_true("v_myfrom");
    a.autocc = form_true("send_autocc");
    // Checked here too, so a missing To fails before the POP connection is opened.
    if (a.to.find_first_not_of(" \t,") == std::string::npos) {
        f_error("%s", lang_get("To: must be specified"));
        return 0;
    }
    imsg("forward_msg, subject %s\n", a.subject.c_str());
    // The POP session is opened and closed again before the forward starts. A failure to open
    // stops the forward.
    if (!pop_open(0)) {
        imsg("forward_msg: pop_open failed so wont forward msg\n");
        pop_close();
        return 0;
    }
    pop_close();
    return forward_msg(msg, a);
}

int flags_add(int folder, int id, const char* flag) {
    if (!fld_readxov(folder)) return 0;
    int i = fld_findid(id);
    if (i < 0) return 0;
    IdxRec* r = fld_getrec(i);
    // An existing flag returns 1 without writing the index again.
    if (r->has_flag(flag)) return 1;
    r->flag_add(flag);
    return fld_write(folder);
}

std::string stored_message(int folder, int& id, const char* missing) {
    if (!fld_readxov(folder)) return {};
    int i = fld_findid(id);
    if (i < 0) {
        f_error("%s", lang_get(missing));
        return {};
    }
    // Only the inbox (folder 0) holds placeholder records marked "rbody,". Their bodies are
    // fetched before the path is taken.
    if (folder == 0 && fld_getrec(i)->has_flag("rbody,")) {
        if (!item_load(folder, id)) {
            f_error("%s", lang_get("pop read of remote msg failed\n"));
            return {};
        }
        id = fld_get_id(i);  // the fetched body may have given it a new number
        if (id < 0) return {};
    }
    return fld_item(folder, id);
}
