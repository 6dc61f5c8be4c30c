// Finding, decoding and quoting the text of a message being answered.
#include "quillpad/send/reply_text.h"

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
