// The attachments of a stored message, sent again with an edited forward:
// every named part, its header lines and body copied as they are stored
// (already encoded), so nothing is decoded or encoded again.
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/mime_tree.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/send/compose.h"

namespace {

// Copies the lines of [at, end) of the message; header lines go into the
// copy for the copies folder, body lines (file data) do not.
void copy_range(LineSource& src, MessageOut& out, uint64_t at, uint64_t end, bool to_copy) {
    if (!src.seek(at, end)) return;
    MsgLine l;
    std::string line;
    while (src.next(l)) {
        line.append(l.text);
        if (!l.eol) continue;
        out.line(line, to_copy);
        line.clear();
    }
    if (!line.empty()) out.line(line, to_copy);
}

}  // namespace

int forward_attachments(MessageOut& out, std::string_view boundary, int fld, int item) {
    FileLines msg;
    if (!msg.open(fld_item(fld, item))) {
        imsg("forward_attachments: get_item failed for original item (fld=%d,item=%d)\n", fld, item);
        return 1;  // the message itself still goes
    }
    MimeTree tree;
    mime_scan(msg, tree);
    uint64_t sent_until = 0;  // parts inside a part already sent (an attached message) are in it
    for (size_t i = 1; i < tree.parts.size(); i++) {
        const MimePart& p = tree.parts[i];
        if (p.number <= 0 || p.h.name.empty() || p.multipart() || p.head_start < sent_until) continue;
        uint64_t end = p.to_end ? msg.size() : p.body_end;
        out.line("--" + std::string(boundary));
        copy_range(msg, out, p.head_start, p.body_start, true);
        copy_range(msg, out, p.body_start, end, false);
        sent_until = end;
        if (out.failed()) return 0;
    }
    return 1;
}
