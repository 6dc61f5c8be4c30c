// Quoting the text of a message being answered, and its conversation ids.
#include "quillpad/send/reply_text.h"

#include <vector>

#include "quillpad/message/item_body.h"
#include "quillpad/message/mime_tree.h"
#include "quillpad/request/encode.h"

namespace {

// Collects the quoted text for the caller to write.
class TextSink : public BodySink {
  public:
    void write(std::string_view text) override { out.append(text); }
    long sent() const override { return static_cast<long>(out.size()); }
    std::string out;
};

}  // namespace

std::string quote_message(LineSource& msg, std::string_view prefix, std::string_view line_end, bool wml) {
    if (!msg.seek(0)) return {};
    MimeTree tree;
    mime_scan(msg, tree);
    BodyOptions o;
    o.quote = true;
    o.prefix = value_encode(prefix);
    o.line_end = line_end;
    o.wml = wml;
    o.budget = QUOTE_TEXT_MAX;
    TextSink sink;
    render_body(msg, tree, o, sink);
    // Empty lines at the end would only quote nothing.
    std::string& out = sink.out;
    const std::string empty_line = o.prefix + o.line_end;
    const std::string after_a_line = o.line_end + empty_line;
    auto ends_with = [&](const std::string& tail) {
        return out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
    };
    while (ends_with(after_a_line)) out.resize(out.size() - empty_line.size());
    if (out == empty_line) out.clear();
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
