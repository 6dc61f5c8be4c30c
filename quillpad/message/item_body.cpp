/*
 * Renders a parsed MIME tree as page output through a sink, one page at a time. A Walker goes
 * through the parts depth first. A multipart/alternative shows one chosen child, other multiparts
 * show every child in order, and a message part becomes either a link or a short header summary
 * followed by its own tree. Text flows from decode_text to text_lines, text_line and emit, and
 * text_line does the paging. The shared counter consumed_ is compared with o_.roffset to skip what
 * earlier pages showed, and stop() records where the next page resumes. HTML parts are cleaned
 * whole, and parts they reference by cid are recorded so later visits skip them.
 */
#include "quillpad/message/item_body.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "quillpad/message/charset.h"
#include "quillpad/message/decode.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/request/encode.h"

namespace {

// Shortest piece of text a page shows even when the page before the body
// already used the budget: every page moves the reader on.
constexpr long kMinPageText = 256;
// Bytes of one HTML part that are read for cleaning: the cleaner shows a
// larger text as text anyway.
constexpr size_t kHtmlRead = kHtmlMaxBytes + 1;
// Longest piece of a text line handed to the line encoder at once.
constexpr size_t kEncodePiece = 2000;

// The size check comes first, so strncasecmp never reads past the end of s.
bool starts_with_nc(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && strncasecmp(s.data(), p.data(), p.size()) == 0;
}

// This is a prefix test, so every text subtype counts, text/html included.
bool is_text(const MimePart& p) { return p.type.rfind("text/", 0) == 0; }
bool is_html(const MimePart& p) { return p.type == "text/html"; }
// An empty or inline disposition counts as not attached.
bool is_attachment(const MimePart& p) { return p.h.disposition == "attachment"; }

// Holds all state for one render: the output block that is open, the byte count used for paging,
// whether this page has shown anything yet, and whether a uuencoded block is being passed over.
class Walker {
  public:
    Walker(LineSource& src, const MimeTree& t, const BodyOptions& o, BodySink& out)
        : src_(src), t_(t), o_(o), out_(out), uu_next_(uu_first_number(t)) {}

    BodyResult run() {
        // The header block appears only on the first page of a normal reading view, never when
        // quoting or in WML.
        if (o_.all_headers && !o_.quote && !o_.wml && o_.roffset == 0 && !t_.parts.empty()) header_lines();
        if (!t_.parts.empty()) node(0);
        // Closes any text block the last lines left open.
        close_block();
        return r_;
    }

  private:
    void header_lines();
    void node(int i);
    int choose_alternative(int i) const;
    void embedded_message(int i);
    void leaf(const MimePart& p);
    void text_part(const MimePart& p);
    void html_part(const MimePart& p);
    void attachment(const MimePart& p);
    // Decodes a part's body into UTF-8 text, handing it on in pieces.
    template <class F> void decode_text(const MimePart& p, size_t max, bool convert, F&& piece);
    void text_lines(std::string_view text, std::string& carry, bool last);
    void text_line(std::string_view line);
    void emit(std::string_view text, std::string_view end);
    void open_block(bool html);
    void close_block();
    // Every later node and text_line call returns at once, so next_offset stays where this call
    // set it.
    void stop() {
        stopped_ = true;
        r_.more = true;
        r_.next_offset = consumed_;
    }
    bool cid_shown(int number) const {
        return std::find(r_.cid_shown.begin(), r_.cid_shown.end(), number) != r_.cid_shown.end();
    }
    std::string cid_url(std::string_view cid);

    LineSource& src_;
    const MimeTree& t_;
    const BodyOptions& o_;
    BodySink& out_;
    BodyResult r_;
    bool stopped_ = false;
    bool shown_any_ = false;
    // Body bytes accounted for so far, in the page's measure: a text line counts its length plus
    // one, and an HTML part counts its decoded length.
    long consumed_ = 0;
    std::string block_post_;
    bool block_open_ = false;
    int uu_next_;  // link number of the next uuencoded file
    bool in_uu_ = false;
};

// Every header line of the message, decoded, as a block of its own.
void Walker::header_lines() {
    const MimePart& m = t_.parts[0];
    // When the header range can't be reached, nothing is written.
    if (!src_.seek(m.head_start, m.body_start)) return;
    std::string block = o_.pre_text + "\n";
    MsgLine l;
    while (src_.next(l)) {
        if (l.text.empty()) continue;
        // Each raw line, continuation lines included, is cut to kEncodePiece bytes, decoded from
        // encoded words, then encoded for output.
        block += value_encode(rfc1522s(l.text.substr(0, kEncodePiece)));
        block += l.eol ? "\n" : "";
    }
    block += o_.post_text + "\n";
    out_.write(block);
}

void Walker::node(int i) {
    if (stopped_) return;
    const MimePart& p = t_.parts[static_cast<size_t>(i)];
    // Parts already shown through a cid reference are skipped, but only when visited after that
    // HTML part; part 0 is never skipped.
    if (p.number > 0 && cid_shown(p.number)) return;
    if (p.multipart()) {
        if (p.type == "multipart/alternative") {
            int c = choose_alternative(i);
            // A value of -1 means there are no children, so nothing is shown.
            if (c >= 0) node(c);
            return;
        }
        for (int c = t_.first_child(i); c >= 0 && !stopped_; c = t_.next_sibling(c)) node(c);
        return;
    }
    if (p.message()) {
        int c = t_.first_child(i);
        // A message with no parsed child, or one marked attachment outside quoting, is offered as
        // a link; otherwise its headers and body are shown.
        if (c < 0 || (is_attachment(p) && !o_.quote)) {
            attachment(p);
            return;
        }
        embedded_message(c);
        return;
    }
    leaf(p);
}

// Reading shows the richest version; quoting and WML want the plain one.
int Walker::choose_alternative(int i) const {
    // For text/plain and text/html children, reading picks the html and quoting picks the plain. A
    // later child replaces an earlier one of the same kind, and a multipart child counts as rich.
    // The first child is the fallback.
    const bool want_plain = o_.quote || o_.wml;
    int plain = -1, rich = -1, any = -1;
    for (int c = t_.first_child(i); c >= 0; c = t_.next_sibling(c)) {
        const MimePart& p = t_.parts[static_cast<size_t>(c)];
        if (any < 0) any = c;
        if (p.type == "text/plain") plain = c;
        else if (is_html(p) || p.multipart()) rich = c;
    }
    if (want_plain) return plain >= 0 ? plain : (rich >= 0 ? rich : any);
    return rich >= 0 ? rich : (plain >= 0 ? plain : any);
}

// An attached message: a few of its headers, then its body.
void Walker::embedded_message(int i) {
    const MimePart& m = t_.parts[static_cast<size_t>(i)];
    // The summary always uses this order, whatever order the headers have. When a header repeats,
    // the later one replaces the earlier.
    static const char* const wanted[] = {"From:", "Date:", "Subject:", "To:"};
    std::string fields[4];
    int last = -1;
    if (src_.seek(m.head_start, m.body_start)) {
        MsgLine l;
        while (src_.next(l)) {
            std::string_view s = l.text;
            // Folded lines are appended to the wanted field they follow while it is under 2000
            // bytes. Any other line resets last, so continuations of unwanted headers are dropped.
            if ((s.empty() || s[0] == ' ' || s[0] == '\t') && last >= 0) {
                if (fields[last].size() < 2000) fields[last].append(s);
                continue;
            }
            last = -1;
            for (int k = 0; k < 4; k++) {
                if (starts_with_nc(s, wanted[k])) {
                    last = k;
                    fields[k].assign(s.substr(strlen(wanted[k])).substr(0, 2000));
                }
            }
        }
    }
    close_block();
    // Quoting gets no blank line before the summary.
    if (!o_.quote) text_line("");
    for (int k = 0; k < 4; k++) {
        if (fields[k].empty()) continue;
        std::string_view v = fields[k];
        while (!v.empty() && (v[0] == ' ' || v[0] == '\t')) v.remove_prefix(1);
        std::string line = std::string(wanted[k]) + " " + rfc1522s(v);
        text_line(line);
    }
    text_line("");
    // Renders the embedded message from its own root part.
    node(i);
}

void Walker::leaf(const MimePart& p) {
    if (is_text(p) && !is_attachment(p)) {
        if (is_html(p)) html_part(p);
        else text_part(p);
        return;
    }
    attachment(p);
}

void Walker::attachment(const MimePart& p) {
    if (stopped_) return;
    std::string name = part_display_name(p, 0);
    if (name.empty()) name = "attachment";
    // The body of a one-part message that is not text has no entry in the
    // attachment list: it is always offered here.
    const int number = p.number == 0 ? kWholeBodyPart : p.number;
    if (o_.quote) {
        close_block();
        emit("Attachment: " + name, o_.line_end);
        return;
    }
    // Outside quoting, a link appears only when inline parts are on or the part is the whole body,
    // and never in WML, without part_url or with an empty url.
    if (!(o_.inline_parts || p.number == 0) || o_.wml || !o_.part_url) return;
    std::string url = value_encode(o_.part_url(number, name));
    if (url.empty()) return;
    close_block();
    std::string shown = value_encode(name);
    // Names and urls go through value_encode before being placed in attributes or text.
    if (o_.inline_parts && inline_image_type(p.type)) {
        out_.write("<img class=\"inline\" src=\"" + url + "\" alt=\"" + shown + "\"><br>\n");
    } else if (o_.inline_parts && (p.type == "audio/wav" || p.type == "audio/x-wav" || p.type == "audio/mpeg" ||
                                   p.type == "audio/ogg")) {
        out_.write("<audio controls preload=\"none\" src=\"" + url + "\"></audio> " + shown + "<br>\n");
    } else {
        out_.write("<a class=\"attachment\" href=\"" + url + "\">" + shown + "</a><br>\n");
    }
}

template <class F> void Walker::decode_text(const MimePart& p, size_t max, bool convert, F&& piece) {
    // TO_END is used when the body runs to the end of the source.
    if (!src_.seek(p.body_start, p.to_end ? TO_END : p.body_end)) return;
    BodyDecoder dec(p.h.cte);
    Utf8Converter conv(p.h.charset);
    std::string raw, text;
    size_t total = 0;
    MsgLine l;
    auto take = [&] {
        if (convert) conv.feed(raw, text);
        else text.append(raw);
        raw.clear();
    };
    // Decoded bytes are gathered into batches of at least 16384 before being converted and handed
    // on. total counts only handed-on batches, so reading stops once max is reached and can pass
    // it by up to one batch.
    while (!stopped_ && total < max && src_.next(l)) {
        dec.line(l.text, l.eol, raw);
        if (raw.size() < 16384) continue;
        total += raw.size();
        take();
        piece(text, false);
    }
    // After a stop, the decoder is not finished and no final piece is sent.
    if (stopped_) return;
    dec.finish(raw, p.to_end);
    take();
    if (convert) conv.finish(text);
    // Runs once with last set, holding whatever the final batch left.
    piece(text, true);
}

// carry holds a line split across pieces. With pieces "ab\ncd" and "ef\n", the first gives "ab"
// and keeps "cd", and the second gives "cdef".
void Walker::text_lines(std::string_view text, std::string& carry, bool last) {
    size_t at = 0;
    while (!stopped_) {
        size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) break;
        std::string_view line = text.substr(at, nl - at);
        if (!carry.empty()) {
            carry.append(line);
            line = carry;
        }
        // A CR before the newline is dropped, so CRLF text gives clean lines.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        text_line(line);
        carry.clear();
        at = nl + 1;
    }
    if (stopped_) return;
    carry.append(text.substr(at));
    // On the last piece, a final line with no newline is still shown.
    if (last && !carry.empty()) {
        std::string rest;
        rest.swap(carry);
        if (rest.back() == '\r') rest.pop_back();
        text_line(rest);
    }
}

void Walker::text_part(const MimePart& p) {
    std::string carry;
    // Resetting here keeps an unterminated uuencoded block from swallowing the next part.
    in_uu_ = false;
    decode_text(p, SIZE_MAX, o_.convert, [&](std::string& text, bool last) {
        text_lines(text, carry, last);
        // Clearing leaves the buffer holding only the next piece.
        text.clear();
    });
    close_block();
}

void Walker::html_part(const MimePart& p) {
    std::string html;
    // Reads one byte more than kHtmlMaxBytes, so the cleaner sees the text is too long and shows
    // it as text instead of parsing a cut-off document.
    decode_text(p, kHtmlRead, true, [&](std::string& text, bool) {
        if (html.size() < kHtmlRead) html.append(text, 0, kHtmlRead - html.size());
        text.clear();
    });
    if (stopped_) return;
    // Quoting and WML get the HTML as plain lines, paged like any text.
    if (o_.quote || o_.wml) {
        std::string carry;
        text_lines(html_to_text(html), carry, true);
        close_block();
        return;
    }
    const long len = static_cast<long>(html.size());
    // HTML is paged only as a whole: a part ending at or before roffset is skipped. An empty part
    // is never skipped here.
    if (consumed_ + len <= o_.roffset && len > 0) {
        consumed_ += len;  // shown on an earlier page
        return;
    }
    // A page stops before an HTML part once the budget is spent, but only after it has shown
    // something, so a page's first item is shown whole however large.
    if (o_.budget > 0 && shown_any_ && out_.sent() >= o_.budget) {
        stop();
        return;
    }
    HtmlCleanOptions opt = o_.html;
    // The callback goes through this Walker, so every cid the cleaner resolves is recorded in r_.
    opt.cid_url = [this](std::string_view cid) { return cid_url(cid); };
    HtmlCleanResult res = html_clean(html, opt);
    r_.blocked += res.blocked;
    close_block();
    out_.write(o_.pre_html);
    // Without conversion, non-ASCII characters are written as numeric references.
    out_.write(o_.convert ? res.html : ascii_refs(res.html));
    out_.write(o_.post_html);
    out_.write("\n");
    consumed_ += len;
    shown_any_ = true;
}

std::string Walker::cid_url(std::string_view cid) {
    // The first numbered part with a matching Content-ID wins. It is recorded once, so node skips
    // it later.
    std::string want = strip_brackets(cid);
    if (want.empty() || !o_.part_url) return {};
    for (const MimePart& p : t_.parts) {
        if (p.number <= 0 || p.h.content_id != want) continue;
        if (!cid_shown(p.number)) r_.cid_shown.push_back(p.number);
        std::string name = part_display_name(p, 0);
        return o_.part_url(p.number, name.empty() ? "image" : name);
    }
    return {};
}

void Walker::text_line(std::string_view line) {
    if (stopped_) return;
    // Uuencoded files inside text are offered as links, not shown.
    std::string uu_name;
    // Lines inside a uuencoded block are only counted, until its end line or a PGP end marker.
    if (in_uu_) {
        consumed_ += static_cast<long>(line.size()) + 1;
        if (uu_end(line) || line.find("-----END PGP") != std::string_view::npos) in_uu_ = false;
        return;
    }
    if (uu_begin(line, uu_name)) {
        in_uu_ = true;
        consumed_ += static_cast<long>(line.size()) + 1;
        // The number advances even on pages that skip the line, so link numbers stay the same
        // across pages.
        const int number = uu_next_++;
        // A begin line at or before roffset was already offered on an earlier page.
        if (consumed_ <= o_.roffset) return;
        std::string name = nopath(uu_name);
        if (o_.quote || o_.wml || !o_.part_url) {
            emit("Attachment: " + name, o_.line_end);
            return;
        }
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        auto ends = [&](const char* e) {
            size_t n = strlen(e);
            return lower.size() >= n && lower.compare(lower.size() - n, n, e) == 0;
        };
        // Extensions are compared in lower case; .tif counts only with show_tiff.
        bool image = ends(".jpg") || ends(".jpeg") || ends(".gif") || ends(".png") || (o_.show_tiff && ends(".tif"));
        std::string url = value_encode(o_.part_url(number, name));
        close_block();
        if (image && o_.inline_parts) out_.write("<img class=\"inline\" src=\"" + url + "\" alt=\"" + value_encode(name) + "\"><br>\n");
        else out_.write("<a class=\"attachment\" href=\"" + url + "\">" + value_encode(name) + "</a><br>\n");
        return;
    }

    const long len = static_cast<long>(line.size()) + 1;
    // Lines wholly before roffset are counted and skipped.
    if (consumed_ + len <= o_.roffset) {
        consumed_ += len;
        return;
    }
    size_t from = 0;
    if (consumed_ < o_.roffset) {
        // The line the last page cut: start at the word it cut.
        from = std::min(static_cast<size_t>(o_.roffset - consumed_), line.size());
        size_t s = from;
        for (int k = 0; k < 15 && s > 0 && line[s - 1] != ' '; k++) s--;
        if (s > 0 && line[s - 1] == ' ') from = s;
        while (from > 0 && from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) from--;
    }
    // Counts the skipped prefix, so offsets keep matching the previous page.
    consumed_ += static_cast<long>(from);
    std::string_view t = line.substr(from);
    if (o_.budget > 0) {
        // With a budget of 1000, 900 already sent and a 2-byte prefix, room is 94. A page's first
        // line always gets at least kMinPageText.
        long room = o_.budget - out_.sent() - 4 - static_cast<long>(o_.prefix.size());
        if (!shown_any_) room = std::max(room, kMinPageText);
        if (room <= 0) {
            stop();
            return;
        }
        if (static_cast<long>(t.size()) >= room) {
            // The line is cut within room and ends with "...". consumed_ then points inside the
            // line, and the next page resumes there.
            size_t cut = utf8_cut(t, static_cast<size_t>(room));
            if (cut == 0 && shown_any_) {
                stop();
                return;
            }
            emit(t.substr(0, cut), "...");
            consumed_ += static_cast<long>(cut);
            shown_any_ = true;
            stop();
            return;
        }
    }
    emit(t, o_.line_end);
    // Adds one for the newline, the same count the skip above uses.
    consumed_ += static_cast<long>(t.size()) + 1;
    shown_any_ = true;
}

void Walker::emit(std::string_view text, std::string_view end) {
    // The first line written opens a text block, which stays open until close_block.
    open_block(false);
    std::string s = o_.prefix;
    // The encoders take a bounded line: a longer one goes in pieces, each
    // ending on a whole character.
    while (true) {
        size_t n = text.size() > kEncodePiece ? utf8_cut(text, kEncodePiece) : text.size();
        // When utf8_cut finds no boundary, the bytes are taken as they are so the loop always
        // advances. An empty text makes one pass with n as 0.
        if (n == 0) n = std::min(text.size(), kEncodePiece);
        s += o_.encode_line ? o_.encode_line(text.substr(0, n)) : value_encode(text.substr(0, n));
        text.remove_prefix(n);
        if (text.empty()) break;
    }
    s += end;
    out_.write(s);
}

void Walker::open_block(bool html) {
    // Quoting writes no block wrappers.
    if (block_open_ || o_.quote) return;
    block_open_ = true;
    out_.write(html ? o_.pre_html : o_.pre_text);
    block_post_ = html ? o_.post_html : o_.post_text;
}

void Walker::close_block() {
    // Closing twice writes nothing the second time.
    if (!block_open_) return;
    block_open_ = false;
    out_.write(block_post_);
    out_.write("\n");
}

}  // namespace

// Makes one Walker per call, so no state carries over between pages except through roffset.
BodyResult render_body(LineSource& src, const MimeTree& tree, const BodyOptions& opt, BodySink& out) {
    Walker w(src, tree, opt, out);
    return w.run();
}

std::string ascii_refs(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 128) {
            out += static_cast<char>(c);
            i++;
            continue;
        }
        // The length comes from the lead byte, and a stray continuation byte becomes U+FFFD. For
        // C3 A9, cp is 0x03 << 6 | 0x29 = 233, giving "&#233;".
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        unsigned cp = len == 1 ? 0xFFFD : c & (0x3F >> (len - 1));
        int k = 1;
        for (; k < len && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; k++)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        // A sequence cut short becomes U+FFFD, and only the bytes read are consumed.
        if (k < len) cp = 0xFFFD;
        out += "&#" + std::to_string(cp) + ";";
        i += static_cast<size_t>(k);
    }
    return out;
}

bool inline_image_type(std::string_view type) {
    return type == "image/png" || type == "image/jpeg" || type == "image/jpg" || type == "image/pjpeg" ||
           type == "image/gif" || type == "image/webp" || type == "image/bmp";
}

// Uses the name header without its path. Otherwise a message gets "message" or "message N",
// multipart and text parts get "" so callers choose, and others get "attachment".
std::string part_display_name(const MimePart& p, int message_no) {
    if (!p.h.name.empty()) {
        std::string n = nopath(p.h.name);
        if (!n.empty()) return n;
    }
    if (p.message()) return message_no > 0 ? "message " + std::to_string(message_no) : "message";
    if (p.multipart() || is_text(p)) return {};
    return "attachment";
}
