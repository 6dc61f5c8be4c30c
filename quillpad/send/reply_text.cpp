// Finding, decoding and quoting the text of a message being answered.
#include "quillpad/send/reply_text.h"

#include <vector>

#include "quillpad/message/charset.h"
#include "quillpad/message/decode.h"
#include "quillpad/message/html_clean.h"
#include "quillpad/message/mime_tree.h"

namespace {

// A part inside a message that is attached to this one is not its text.
bool in_attached_message(const MimeTree& tree, const MimePart& p) {
    for (int i = p.parent; i >= 0; i = tree.parts[static_cast<size_t>(i)].parent)
        if (tree.parts[static_cast<size_t>(i)].message()) return true;
    return false;
}

bool readable(const MimeTree& tree, size_t i, std::string_view type) {
    const MimePart& p = tree.parts[i];
    if (p.multipart() || p.message() || p.type != type) return false;
    if (i == 0) return true;  // a single-part message is its own text, named or not
    return p.h.disposition != "attachment" && p.h.name.empty() && !in_attached_message(tree, p);
}

// The plain text wins over an HTML version of the same text.
const MimePart* text_part(const MimeTree& tree) {
    for (const char* type : {"text/plain", "text/html"})
        for (size_t i = 0; i < tree.parts.size(); i++)
            if (readable(tree, i, type)) return &tree.parts[i];
    return nullptr;
}

}  // namespace

std::string message_text(LineSource& msg, size_t max) {
    if (!msg.seek(0)) return {};
    MimeTree tree;
    mime_scan(msg, tree);
    const MimePart* p = text_part(tree);
    if (!p) return {};
    const bool html = p->type == "text/html";
    // HTML is cut only after it is made text: its markup does not count.
    const size_t keep = html ? kHtmlMaxBytes : max;
    if (!msg.seek(p->body_start, p->to_end ? TO_END : p->body_end)) return {};
    BodyDecoder body(p->h.cte);
    Utf8Converter conv(p->h.charset);
    std::string bytes, text;
    MsgLine l;
    while (text.size() < keep && msg.next(l)) {
        bytes.clear();
        body.line(l.text, l.eol, bytes);
        conv.feed(bytes, text);
    }
    bytes.clear();
    body.finish(bytes, p->to_end);
    conv.feed(bytes, text);
    conv.finish(text);
    if (html) text = html_to_text(text.substr(0, utf8_cut(text, keep)));
    if (text.size() > max) text.resize(utf8_cut(text, max));
    return text;
}

std::string quote_lines(std::string_view text, std::string_view prefix) {
    // Empty lines at the end would only quote nothing.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) eol = text.size();
        out.append(prefix).append(text.substr(pos, eol - pos)).append("\n");
        if (eol == text.size()) break;
        pos = eol + ((text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
    }
    return out;
}

namespace {

constexpr size_t kRefsKept = 20;     // earlier ids an answer carries on
constexpr size_t kMsgIdMax = 250;    // longest id taken

// The "<...>" ids of a header value, each of visible ASCII only.
std::vector<std::string> msg_ids(std::string_view v) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = v.find('<', pos)) != std::string_view::npos) {
        size_t end = v.find('>', pos);
        if (end == std::string_view::npos) break;
        std::string_view id = v.substr(pos, end - pos + 1);
        bool ok = id.size() > 2 && id.size() <= kMsgIdMax;
        for (size_t i = 1; ok && i + 1 < id.size(); i++) {
            unsigned char c = static_cast<unsigned char>(id[i]);
            ok = c > ' ' && c < 127 && c != '<';
        }
        if (ok) out.emplace_back(id);
        pos = end + 1;
    }
    return out;
}

}  // namespace

ThreadIds thread_ids(std::string_view message_id, std::string_view references) {
    ThreadIds t;
    std::vector<std::string> own = msg_ids(message_id);
    if (own.empty()) return t;
    t.in_reply_to = own.front();
    std::vector<std::string> refs = msg_ids(references);
    size_t from = refs.size() > kRefsKept ? refs.size() - kRefsKept : 0;
    for (size_t i = from; i < refs.size(); i++)
        if (refs[i] != t.in_reply_to) t.references += refs[i] + " ";
    t.references += t.in_reply_to;
    return t;
}
