// The variables of the message page: its headers decoded to UTF-8 and
// encoded for the page, the reply and forward links, the attachment list.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "quillpad/account/userdata.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/index.h"
#include "quillpad/message/date_vars.h"
#include "quillpad/message/item_body.h"
#include "quillpad/message/item_page.h"
#include "quillpad/message/parsedate.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

namespace {

// The limit covers a field together with all its continuation lines.
constexpr size_t kFieldMax = 4000;  // characters kept of one header

// Only these fields are read from the message. Every other header is ignored, continuation lines
// included.
const char* const kKept[] = {"subject",  "date",       "from", "resent-from", "sender",   "reply-to",
                             "to",       "bcc",        "cc",   "references",  "x-priority", "priority",
                             "content-type", "content-transfer-encoding", "qxflags"};

bool kept(const std::string& name) {
    for (const char* k : kKept)
        if (name == k) return true;
    return false;
}

// The message's header block, continuation lines joined; the first
// occurrence of a field is kept.
std::map<std::string, std::string> read_headers(const std::string& path) {
    // Reading stops at the first line that is not a header line. The only exception is a "From "
    // line at offset 0, which is skipped. Names are lowercased, so "Subject" and "SUBJECT" count
    // as one field.
    std::map<std::string, std::string> h;
    FileLines src;
    if (!src.open(path)) return h;
    MsgLine l;
    std::string* last = nullptr;
    while (src.next(l)) {
        std::string_view s = l.text;
        if (!header_block_line(s)) {
            if (l.offset == 0 && s.substr(0, 5) == "From ") continue;
            break;
        }
        // Continuation lines are appended with their leading whitespace kept.
        if ((s[0] == ' ' || s[0] == '\t') && last) {
            // If a field already holds 3990 characters, only the first 10 characters of the next
            // continuation line are kept.
            if (last->size() < kFieldMax) last->append(s.substr(0, kFieldMax - last->size()));
            continue;
        }
        // Cleared first so the continuation lines of a skipped, repeated or malformed field are
        // dropped instead of being joined to the previous field.
        last = nullptr;
        size_t colon = s.find(':');
        // A line with no colon, a colon in the first column, or a name longer than 60 characters
        // is skipped.
        if (colon == std::string_view::npos || colon == 0 || colon > 60) continue;
        std::string name(s.substr(0, colon));
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (!kept(name) || h.count(name)) continue;
        std::string_view v = s.substr(colon + 1);
        while (!v.empty() && (v[0] == ' ' || v[0] == '\t')) v.remove_prefix(1);
        last = &h[name];
        last->assign(v.substr(0, kFieldMax));
    }
    return h;
}

// Address lists as people read them: quoted display names without their
// quotes and backslash escapes.
std::string unquote_names(std::string_view s) {
    // Quotes inside angle brackets are kept. Inside quotes, a backslash keeps the next character
    // as written. An unclosed quote copies the rest of the text. For example, "Doe, J." <j@x>
    // becomes Doe, J. <j@x>.
    std::string out;
    bool quoted = false;
    int angle = 0;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (quoted) {
            if (c == '\\' && i + 1 < s.size()) out += s[++i];
            else if (c == '"') quoted = false;
            else out += c;
            continue;
        }
        if (c == '<') angle++;
        else if (c == '>' && angle > 0) angle--;
        if (c == '"' && angle == 0) {
            quoted = true;
            continue;
        }
        out += c;
    }
    return out;
}

// Header text for the page: UTF-8, or the bytes as they are for a page in
// the message's own charset.
std::string decoded(std::string_view raw) { return rfc1522s(raw, !item.own_charset); }

// The value is decoded and unquoted before it is HTML-encoded, so value_encode applies to the
// final text.
std::string shown(const std::string& raw) { return value_encode(unquote_names(decoded(raw))); }

// The charset a page in the message's own charset is sent in: the
// message's, else that of its first text part ("" when none is named).
std::string message_charset() {
    // Parts are checked in tree order. A part numbered 0 or below counts whatever its type; the
    // others count only if they are text/ types. The charset is cut to 99 characters, and a
    // character outside letters, digits and "-_.:" rejects it with "", without looking at later
    // parts.
    for (const MimePart& p : item.tree.parts) {
        if (p.h.charset.empty() || (p.number > 0 && p.type.rfind("text/", 0) != 0)) continue;
        std::string cs = p.h.charset.substr(0, 99);
        for (char c : cs)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != ':') return {};
        return cs;
    }
    return {};
}

// Bare addresses of a list, comma-separated.
std::string bare_list(const std::string& raw) {
    // A comma is added after the last character, so the last entry is handled like the others.
    // Commas inside quotes or angle brackets do not split an entry. Entries for which
    // user_bare_addr returns "" are dropped.
    std::string out;
    std::string_view s = raw;
    int angle = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        char c = i < s.size() ? s[i] : ',';
        if (c == '"' && angle == 0) quoted = !quoted;
        else if (!quoted && c == '<') angle++;
        else if (!quoted && c == '>' && angle > 0) angle--;
        if (c != ',' || quoted || angle > 0) continue;
        std::string a = user_bare_addr(s.substr(start, i - start));
        if (!a.empty()) out += (out.empty() ? "" : ", ") + a;
        start = i + 1;
    }
    return out;
}

// The ampersands are written as &amp; because the result goes into an attribute. The caller passes
// the token already URL-encoded.
std::string link(const char* cmd, const std::string& token) {
    return g.path_script + "?cmd=" + cmd + "&amp;item=" + std::to_string(item.id) + "&amp;utoken=" + token +
           "&amp;fld=" + std::to_string(item.fld);
}

// messages counts every message part in tree order, including ones skipped below, and gives
// part_display_name its number. Other parts are offered under their file name with any path
// removed, and parts with no name are left out. attachment_names stops growing once it reaches 502
// bytes, so the last name added may take it past that.
void set_attachments() {
    std::string list, names;
    int messages = 0;
    for (const MimePart& p : item.tree.parts) {
        if (p.message()) messages++;
        if (p.number <= 0 || p.multipart()) continue;
        std::string name = p.message() ? part_display_name(p, messages) : nopath(p.h.name);
        if (name.empty()) continue;
        if (!list.empty()) list += ", ";
        if (g.gwml) list += value_encode(name);
        else list += "<a href=\"" + item_part_url(p.number, name) + "\">" + value_encode(name) + "</a>";
        if (names.size() < 502) names += value_encode(name) + " ";
    }
    var_set("attachments", list);
    var_set("attachment_names", names);
}

}  // namespace

std::string item_part_url(int part, std::string_view name) { return value_encode(item_part_href(part, name)); }

// Returns the address with plain "&"; item_part_url encodes it for an attribute. The encoded name
// also ends the query after "&/".
std::string item_part_href(int part, std::string_view name) {
    const std::string file = pct_encode(name);
    const std::string q = "?cmd=item&item=" + std::to_string(item.id) + "&utoken=" + url_encode(g.rutoken) +
                          "&part=" + std::to_string(part) + "&fld=" + std::to_string(item.fld) + "&/" + file;
    // The name as a last path step lets a browser save the file under it.
    if (ini_true(I_NO_SLASH_FILENAME) || file.empty()) return g.path_script + q;
    return g.path_script + "/" + file + q;
}

// Headers are read from the message file on each call.
void tpl_init_item() {
    auto h = read_headers(item.path);
    // A header the message lacks reads as "", because h[k] inserts an empty value.
    auto get = [&](const char* k) -> const std::string& { return h[k]; };
    const std::string token = url_encode(g.rutoken);

    var_set("item", std::to_string(item.id));
    var_set("fld", std::to_string(item.fld));
    const int i = fld_findid(item.id);
    var_set("nitems", std::to_string(fldst.mainidx.num()));
    if (i >= 0) {
        // Counts from the end of the index: with 10 records, index 0 shows as 10.
        var_set("item_id", std::to_string(fldst.mainidx.num() - i));
        const IdxRec& r = *fld_getrec(i);
        auto yes = [](bool b) { return b ? "1" : "0"; };
        var_set("h_isread", yes(r.has_flag("read,")));
        var_set("h_isunseen", yes(r.has_flag("unseen,")));
        var_set("h_isreplied", yes(r.has_flag("replied,")));
        var_set("h_isattached", yes(r.has_flag("file,")));
        var_set("h_isremote", yes(r.get(H_REMOTE) == "1"));
        var_set("h_popuser", value_encode(r.get(H_POPUSER)));
    }
    // Pages are UTF-8 whatever the message was written in, unless the site
    // keeps pages in the message's own charset.
    item.own_charset = strcmp(wm_ini_get(I_PAGE_CHARSET), "message") == 0;
    g.charset = item.own_charset ? message_charset() : "utf-8";
    var_set("charset", g.charset);
    auto checked = [](int on) { return on ? "checked" : ""; };
    var_set("v_font", checked(xu.v_font));
    var_set("v_headers", checked(xu.v_headers));
    var_set("v_inline", checked(xu.v_inline));
    var_set("v_asis", checked(xu.v_asis));

    std::string pri = get("x-priority");
    if (pri.empty()) pri = get("priority");
    var_set("h_pri", show_priority(pri));
    const std::string from = get("from");
    var_set("h_from", shown(from));
    var_set("h_xfrom", shown(from));
    var_set("h_resent_from", shown(get("resent-from")));
    var_set("h_sender", shown(get("sender")));
    var_set("h_to", shown(get("to")));
    var_set("h_cc", shown(get("cc")));
    var_set("h_bcc", shown(get("bcc")));
    var_set("h_reply", shown(get("reply-to")));
    var_set("h_from_trim", value_encode(unquote_names(h_from_trim(decoded(from)))));
    // The bare addresses are taken from the raw headers, not the decoded text.
    var_set("a_from", value_encode(user_bare_addr(from)));
    std::string reply = get("reply-to").empty() ? from : get("reply-to");
    var_set("a_reply", value_encode(user_bare_addr(reply)));
    var_set("a_cc", value_encode(bare_list(get("cc"))));
    var_set("h_references", value_encode(get("references")));

    std::string subject = decoded(get("subject"));
    var_set("h_subject_raw", value_encode(subject));
    std::string re = subject;
    // "Re: " is added unless the subject already starts with "re:" in any case. An empty subject
    // stays empty.
    if (!subject.empty() && strncasecmp(subject.c_str(), "re:", 3) != 0) re = "Re: " + subject;
    var_set("h_subject", value_encode(re));

    const std::string& date = get("date");
    var_set("h_date", value_encode(date));
    var_set("h_date_time", value_encode(h_date_time(date.c_str())));
    var_set("h_date_t24", value_encode(h_date_t24(date.c_str())));
    var_set("h_date_day", value_encode(h_date_day_vars(date.c_str())));
    var_set("h_content-type", value_encode(get("content-type")));

    var_set("b_reply", link("reply", token));
    var_set("b_replyall", link("replyall", token));
    var_set("b_forward", link("forward", token));
    var_set("b_forward_edit", link("forward_edit", token));
    var_set("b_reject", link("reject", token));
    var_set("b_raw", link("raw", token));
    // Bit 1 of the numeric qxflags header adds the child accept and reject links.
    if (atol(get("qxflags").c_str()) & 1) {
        var_set("b_child_accept", link("child_accept", token));
        var_set("b_child_reject", link("child_reject", token));
    }
    // The attachment list is set except on a non-WML page with inline parts.
    if (!(xu.v_inline && !g.gwml)) set_attachments();
}
