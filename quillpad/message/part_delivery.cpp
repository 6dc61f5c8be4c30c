// Downloads of a stored message: one part decoded (an attachment, an inline
// image) and the whole message as plain text. A part is decoded as it is
// read, so a large attachment never sits whole in memory; only a part that
// fits the length buffer is sent with its Content-length.
#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <strings.h>

#include "quillpad/config/log.h"
#include "quillpad/message/decode.h"
#include "quillpad/message/item_body.h"
#include "quillpad/message/item_page.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"

namespace {

// Decoded bytes held to send a Content-length; a larger part streams.
constexpr size_t kLengthBuffer = 4u << 20;
// Decoded output is handed to the writer once it reaches this size; send_base64 also reads the
// file in pieces of this size.
constexpr size_t kWriteChunk = 64u << 10;

// Holds the response header until the body size is known or the body grows past kLengthBuffer; it
// sets g.contdone on construction, and finish must be called once to send the header and the
// remaining bytes.
class PartWriter {
  public:
    explicit PartWriter(std::string head) : head_(std::move(head)) { g.contdone = true; }
    // Takes the decoded bytes in `data` (emptied).
    void add(std::string& data) {
        // After the header went out, data is written only once it holds at least kWriteChunk
        // bytes; smaller amounts stay in data for the caller to append to.
        if (sent_head_) {
            if (data.size() >= kWriteChunk) flush(data);
            return;
        }
        // Before the header, data stays whole up to 4 MiB so that finish can still send its
        // length.
        if (data.size() <= kLengthBuffer) return;
        // The body grew past the length buffer: the header ends with a blank line and no
        // Content-length, then bytes stream.
        gwrite(head_ + "\n");
        sent_head_ = true;
        flush(data);
    }
    void finish(std::string& data) {
        // The header has not been sent, so data holds the whole body and its size is the
        // Content-length; an empty body gives "Content-length: 0".
        if (!sent_head_) gwrite(head_ + "Content-length: " + std::to_string(data.size()) + "\n\n");
        sent_head_ = true;
        flush(data);
        fflush(stdout);
    }

  private:
    void flush(std::string& data) {
        gwrite(data);
        data.clear();
    }
    std::string head_;
    bool sent_head_ = false;
};

// Letters, digits and ". + - _" only.
bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
           c == '-' || c == '_';
}

// A type or charset token must have 1 to 100 such characters.
bool clean_token(std::string_view s) {
    if (s.empty() || s.size() > 100) return false;
    for (char c : s)
        if (!token_char(c)) return false;
    return true;
}

// Case-insensitive suffix test: "PIC.JPG" ends with ".jpg".
bool ends_with_nc(std::string_view s, std::string_view e) {
    return s.size() >= e.size() && strncasecmp(s.data() + s.size() - e.size(), e.data(), e.size()) == 0;
}

// The file name's extension picks the type; anything else is sent as octet-stream.
std::string uu_type(std::string_view name) {
    if (ends_with_nc(name, ".gif")) return "image/gif";
    if (ends_with_nc(name, ".jpg") || ends_with_nc(name, ".jpeg")) return "image/jpeg";
    if (ends_with_nc(name, ".png")) return "image/png";
    return "application/octet-stream";
}

// delivery_type picks the type and sets show_inline, which chooses inline or attachment in the
// disposition.
std::string head_for(std::string_view type, std::string_view charset, std::string_view name) {
    bool show_inline = false;
    std::string t = delivery_type(type, charset, show_inline);
    std::string h = "Content-type: " + t + "\n";
    h += "Content-Disposition: " + disposition_value(show_inline ? "inline" : "attachment", name) + "\n";
    h += kPartHeaders;
    return h;
}

// Base64 needs no lines (line ends are skipped like any blank): the body's
// bytes go to the decoder straight from the file.
void send_base64(const MimePart& p, PartWriter& w) {
    // Reads the stored file directly instead of through a LineSource; if the file does not open or
    // the seek fails, an empty body is sent.
    std::string out;
    B64Stream b64;
    FILE* f = fopen(item.path.c_str(), "rb");
    if (f && fseeko(f, static_cast<off_t>(p.body_start), SEEK_SET) == 0) {
        // A part that runs to the end of the file has no byte limit.
        uint64_t left = p.to_end ? UINT64_MAX : p.body_end - p.body_start;
        // One static buffer of kWriteChunk bytes serves every call.
        static char buf[kWriteChunk];
        size_t n;
        while (left > 0 && (n = fread(buf, 1, std::min<uint64_t>(sizeof buf, left), f)) > 0) {
            left -= n;
            b64.feed(std::string_view(buf, n), out);
            if (out.size() >= kWriteChunk) w.add(out);
        }
        // Decodes whatever the stream still holds before its junk count is read.
        b64.finish(out);
        if (b64.junk() > 0) imsg("Base 64 encoding is corrupt {%zu junk characters}\n", b64.junk());
    }
    if (f) fclose(f);
    w.finish(out);
}

// Decodes [body_start, body_end) of a part through the writer.
void send_part(LineSource& src, const MimePart& p, PartWriter& w) {
    // Base64 is decoded from raw bytes; every other transfer encoding goes line by line through
    // BodyDecoder.
    if (p.h.cte == Cte::base64) {
        send_base64(p, w);
        return;
    }
    std::string out;
    // A failed seek skips decoding and sends an empty body.
    if (src.seek(p.body_start, p.to_end ? TO_END : p.body_end)) {
        BodyDecoder dec(p.h.cte);
        MsgLine l;
        while (src.next(l)) {
            dec.line(l.text, l.eol, out);
            if (out.size() >= kWriteChunk) w.add(out);
        }
        // to_end tells the decoder the part had no closing boundary.
        dec.finish(out, p.to_end);
        if (dec.base64().junk() > 0) imsg("Base 64 encoding is corrupt {%zu junk characters}\n", dec.base64().junk());
    }
    w.finish(out);
}

// The k-th uuencoded file (100 the first) inside the text parts.
bool send_uu(LineSource& src, int wanted) {
    // Numbers uuencoded files across all text parts in order, starting at uu_first_number, and
    // sends the one numbered wanted; returns false when there is none.
    int counter = uu_first_number(item.tree);
    for (const MimePart& p : item.tree.parts) {
        // Multipart containers, messages and non-text parts are not searched, but the counter
        // keeps its value from part to part.
        if (p.multipart() || p.message() || p.type.rfind("text/", 0) != 0) continue;
        if (!src.seek(p.body_start, p.to_end ? TO_END : p.body_end)) continue;
        BodyDecoder dec(p.h.cte);
        std::string text, carry, name, out;
        bool inside = false;
        std::unique_ptr<PartWriter> w;
        MsgLine l;
        auto one_line = [&](std::string_view line) -> bool {
            // Line ends from the decoder may keep a CR; it is dropped before the begin and end
            // tests.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!inside) {
                if (!uu_begin(line, name)) return false;
                inside = true;
                // Every begin line advances the counter; only the wanted file gets a writer, other
                // files are skipped line by line.
                if (counter++ == wanted) {
                    imsg("Found uuencoded file %s\n", name.c_str());
                    w = std::make_unique<PartWriter>(head_for(uu_type(name), "", nopath(name)));
                }
                return false;
            }
            // An end line or a lone backquote closes the file; true stops the scan only when it
            // was the wanted one.
            if (uu_end(line) || line == "`") {
                inside = false;
                return w != nullptr;
            }
            if (w) {
                decode_uu(line, out);
                if (out.size() >= kWriteChunk) w->add(out);
            }
            return false;
        };
        bool done = false;
        while (!done && src.next(l)) {
            dec.line(l.text, l.eol, text);
            size_t at = 0;
            // Decoder output is cut at each newline; carry keeps a line whose end has not been
            // decoded yet.
            for (size_t nl; !done && (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
                carry.append(text, at, nl - at);
                done = one_line(carry);
                carry.clear();
            }
            carry.append(text, at, std::string::npos);
            text.clear();
        }
        // Text the decoder still holds, plus any unfinished line, is treated as one last line.
        if (!done) {
            dec.finish(text, p.to_end);
            carry += text;
            if (!carry.empty()) done = one_line(carry);
        }
        // A writer means the wanted file began in this part; it is finished even if no end line
        // was found.
        if (w) {
            w->finish(out);
            return true;
        }
    }
    return false;
}

}  // namespace

// The type must be two clean tokens around a slash, otherwise octet-stream is sent; show_inline is
// false unless set below.
std::string delivery_type(std::string_view type, std::string_view charset, bool& show_inline) {
    show_inline = false;
    std::string t(type);
    size_t slash = t.find('/');
    if (slash == std::string::npos || !clean_token(t.substr(0, slash)) || !clean_token(t.substr(slash + 1)))
        return "application/octet-stream";
    // Anything a browser could run or render as a document goes out as a
    // download, under a type that no browser renders.
    if (t == "text/html" || t.find("xml") != std::string::npos || t.find("svg") != std::string::npos ||
        t.find("script") != std::string::npos || t == "text/xsl" || t == "application/pdf" ||
        t.rfind("multipart/", 0) == 0 || t == "text/unknown")
        return "application/octet-stream";
    // Images accepted by inline_image_type and audio keep their type and show inline; other
    // accepted types keep their type as attachments.
    if (inline_image_type(t) || t.rfind("audio/", 0) == 0) show_inline = true;
    if (t == "text/plain") {
        show_inline = true;
        // A charset is added only when it is a clean token.
        if (clean_token(charset)) t += "; charset=" + std::string(charset);
    }
    return t;
}

// The plain filename keeps token characters, space, parentheses and comma and turns every other
// byte into '_': "résumé.pdf" gives "r__sum__.pdf".
std::string disposition_value(std::string_view kind, std::string_view name) {
    std::string ascii;
    for (unsigned char c : name) {
        bool plain = token_char(static_cast<char>(c)) || c == ' ' || c == '(' || c == ')' || c == ',';
        ascii += plain ? static_cast<char>(c) : '_';
    }
    // Only the plain form is cut to 200 characters.
    if (ascii.size() > 200) ascii.resize(200);
    std::string v(kind);
    if (name.empty()) return v;
    v += "; filename=\"" + ascii + "\"";
    // When the plain form differs from the name, the full name is added percent-encoded:
    // "r%C3%A9sum%C3%A9.pdf".
    if (ascii != name) v += "; filename*=UTF-8''" + pct_encode(name);
    return v;
}

// Keeps ASCII letters, digits and ". _ -"; every other byte becomes %XX in upper-case hex, so a
// space gives "%20".
std::string pct_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c < 128 && isalnum(c)) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Always answers and returns 1: a missing file or part gives an empty text/plain body.
int show_article_part(int part) {
    imsg("show article part %d\n", part);
    FileLines src;
    if (!src.open(item.path)) {
        PartWriter w(head_for("text/plain", "", ""));
        std::string none;
        w.finish(none);
        return 1;
    }
    // Numbers from uu_first_number up name uuencoded files; lower numbers name MIME parts.
    if (part >= uu_first_number(item.tree)) {
        if (send_uu(src, part)) return 1;
    } else {
        // kWholeBodyPart asks for part 0 when the tree has fewer numbers than that.
        const bool whole = part == kWholeBodyPart && item.tree.max_number < kWholeBodyPart;
        const MimePart* p = item.tree.find(whole ? 0 : part);
        // A multipart container has no body of its own and falls through to the empty answer.
        if (p && !p->multipart()) {
            std::string name = part_display_name(*p, 0);
            PartWriter w(head_for(p->type, p->h.charset, name));
            send_part(src, *p, w);
            return 1;
        }
    }
    // A part that is not there: an empty answer.
    PartWriter w(head_for("text/plain", "", ""));
    std::string none;
    w.finish(none);
    return 1;
}

// Sends the stored file as text/plain; a file up to 4 MiB gets a Content-length, a missing file
// gives an empty body.
int show_raw() {
    FILE* f = fopen(item.path.c_str(), "rb");
    PartWriter w(std::string("Content-type: text/plain\n") + kPartHeaders);
    std::string data;
    if (f) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            data.append(buf, n);
            w.add(data);
        }
        fclose(f);
    }
    w.finish(data);
    return 1;
}
