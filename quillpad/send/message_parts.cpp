// The header lines and text parts of a composed message.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "quillpad/account/login.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/compose.h"
#include "quillpad/send/outgoing.h"
#include "quillpad/template/tpl.h"

namespace {

// Lines of a text, at CR LF, CR or LF.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) {
            out.emplace_back(text.substr(pos));
            break;
        }
        out.emplace_back(text.substr(pos, eol - pos));
        // A CR directly followed by LF is one line end; any other CR or LF ends a line alone, and
        // a final line end adds no empty line.
        pos = eol + ((text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
    }
    return out;
}

void add_lines(std::vector<TextLine>& out, std::string_view text, const std::string& suffix, bool to_copy) {
    for (std::string& l : split_lines(text)) out.push_back({l + suffix, to_copy});
}

// Signature lines of a part (not in the copy).
void add_signature(std::vector<TextLine>& out, bool html) {
    if (xu.xsig.empty()) return;
    if (html) {
        // Signature lines are marked not to_copy, so the copy in the copies folder leaves them
        // out; in HTML each line is encoded for the page and ended with a break.
        out.push_back({"<br>", false});
        for (const std::string& l : split_lines(xu.xsig)) out.push_back({value_encode(l) + "<br>", false});
    } else {
        add_lines(out, xu.xsig, "", false);
    }
}

void add_footer(std::vector<TextLine>& out, bool html) {
    std::vector<std::string> lines = footer_lines();
    if (lines.empty()) return;
    // Unlike the signature, the footer lines go into the copy.
    if (html) out.push_back({"<br>", true});
    for (const std::string& l : lines) out.push_back({html ? l + "<br>" : l, true});
}

}  // namespace

std::string resell(std::string_view key) {
    std::ifstream in(file_tpl("res.dat"));
    std::string line;
    while (in && std::getline(in, line)) {
        size_t colon = line.find(':');
        // Only a line whose text before its first colon equals key exactly matches; the value is
        // everything after that colon.
        if (colon == std::string::npos || std::string_view(line).substr(0, colon) != key) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        // A matching key with a blank value gives "noaddress" rather than an empty string.
        return value.empty() ? "noaddress" : value;
    }
    // The built-in values below apply only when res.dat could not be opened; an opened file
    // without the key gives an empty string.
    if (in.is_open()) return {};
    static const struct { const char* key; const char* value; } builtin[] = {
        {"email", ""}, {"address1", ""}, {"address2", ""}, {"address3", ""},
        {"address4", ""}, {"address5", ""}, {"advert", "web mail for any POP3 mailbox"},
    };
    for (const auto& b : builtin)
        if (key == b.key) return b.value;
    return {};
}

std::string make_boundary(std::string_view salt) {
    std::string host = tcp_hostname();
    std::string clean;
    // Only letters, digits, dots and hyphens of the host name are kept; at most 60 of them are
    // followed by the time and process id in hex and the salt.
    for (char c : host)
        if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') clean += c;
    char buf[200];
    snprintf(buf, sizeof buf, "-=_%.60s%lx%x%.*s", clean.c_str(), static_cast<unsigned long>(time(nullptr)),
             static_cast<unsigned>(getpid()), static_cast<int>(salt.size()), salt.data());
    return buf;
}

std::string compose_headers(const Outgoing& m) {
    std::string h;
    // The fixed-from setting uses the login's address; otherwise the real name is paired with the
    // reply address only when it has no angle bracket of its own.
    if (ini_true(I_FIX_FROM))
        h += fold_header("From", login_at_domain());
    else if (!xu.xreal_name.empty() && m.reply.find('<') == std::string::npos)
        h += fold_header("From", format_mailbox(xu.xreal_name, m.reply));
    else
        h += fold_header("From", encode_addr_list(m.reply));
    if (!ini_true(I_NO_SENDER)) h += fold_header("Sender", header_clean(login_at_domain()));
    h += fold_header("Reply-to", encode_addr_list(m.reply));
    h += fold_header("To", encode_addr_list(m.to));
    if (!m.cc.empty()) h += fold_header("Cc", encode_addr_list(m.cc));
    if (m.autocc) h += fold_header("X-CC-Sender", header_clean(m.reply));
    // A send_date form field, when not empty, replaces the current time as the Date value.
    h += fold_header("Date", lib_email_date(form_find("send_date")));
    h += fold_header("Subject", encode_rfc1522(m.subject));
    if (!ini_true(I_HIDE_X_MAILER)) {
        std::string mailer = std::string(QP_PRODUCT) + " Web to Mail Gateway " + QP_VERSION + ", " + resell("advert");
        h += fold_header("X-Mailer", encode_rfc1522(mailer));
    }
    std::string priority = header_clean(form_find("h_priority"));
    if (!priority.empty()) h += fold_header("Priority", encode_rfc1522(priority.substr(0, 200)));
    h += fold_header("Message-id", lib_email_mid());
    // In-Reply-To and References are written only together, keyed on in_reply_to.
    if (!m.in_reply_to.empty()) {
        h += fold_header("In-Reply-To", m.in_reply_to);
        h += fold_header("References", m.references);
    }
    if (!ini_true(I_HIDE_IP)) h += fold_header("X-User-Info", header_clean(g.remote_addr));
    return h;
}

std::vector<TextLine> text_part_lines(const Outgoing& m) {
    std::vector<TextLine> out;
    add_lines(out, m.body, m.line_suffix, true);
    if (m.addsig) {
        // An HTML text part still gets the plain-text signature, after a break line that stays out
        // of the copy.
        if (m.text_type == "text/html") out.push_back({"<br>", false});
        add_signature(out, false);
    }
    add_footer(out, m.text_type == "text/html");
    // The PGP signature file's lines are sent but kept out of the copy, with trailing CRs removed.
    if (m.addpgp) {
        std::ifstream key(user_fname("pgp.sig"));
        for (std::string l; key && std::getline(key, l);) {
            while (!l.empty() && l.back() == '\r') l.pop_back();
            out.push_back({l, false});
        }
    }
    return out;
}

std::vector<TextLine> html_part_lines(const Outgoing& m) {
    std::vector<TextLine> out;
    add_lines(out, m.html, m.line_suffix, true);
    if (m.addsig) add_signature(out, true);
    add_footer(out, true);
    return out;
}

const char* part_encoding(const std::vector<TextLine>& lines, std::string_view boundary) {
    bool eight_bit = false, long_line = false, has_boundary = false;
    for (const TextLine& l : lines) {
        if (!printable(l.text)) eight_bit = true;
        // A line above 996 bytes would pass 998 with its CR LF, so it forces quoted-printable,
        // whose soft breaks shorten it.
        if (l.text.size() > 998 - 2) long_line = true;
        // A body line holding the boundary would end the part early; quoted-printable escapes each
        // '=', and a boundary from make_boundary begins with "-=_", so the encoded line no longer
        // holds it.
        if (!boundary.empty() && l.text.find(boundary) != std::string::npos) has_boundary = true;
    }
    if (long_line || has_boundary) return "quoted-printable";
    if (!eight_bit) return "7bit";
    return ini_true(I_NO_QUOTED_PRINTABLE) ? "8bit" : "quoted-printable";
}

void write_part_lines(MessageOut& out, const std::vector<TextLine>& lines, const char* cte) {
    const bool qp = std::string_view(cte) == "quoted-printable";
    std::string enc;
    for (const TextLine& l : lines) {
        if (!qp) {
            out.line(l.text, l.to_copy);
            continue;
        }
        enc.clear();
        qp_line(l.text, enc);
        // lines() writes nothing for an empty string, so an empty line is sent explicitly; a
        // non-empty result may hold soft line breaks and is split there.
        if (enc.empty()) out.line("", l.to_copy);
        else out.lines(enc, l.to_copy);
    }
}
