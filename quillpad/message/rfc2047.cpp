// Encoded words of header texts.
#include "quillpad/message/rfc2047.h"

#include "quillpad/message/charset.h"
#include "quillpad/message/mime64.h"

namespace {

// Charsets longer than this, or empty, make the text plain.
constexpr size_t kMaxCharset = 68;  // a longer "charset" is not an encoded word

// -1 for anything that is not a hex digit, so "=G1" in a Q word stays literal.
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// charset views the input text, so the input must outlive every Word and Collector that holds it.
struct Word {
    std::string_view charset;
    std::string bytes;
    size_t length = 0;  // input characters the word takes, "=?" to "?=" included
};

// An encoded word at in[0] ("=?" already seen); false when it is not one.
bool parse_word(std::string_view in, Word& w) {
    // Form "=?charset?E?text?=": a charset without blanks, one letter E followed by '?', text up
    // to the next '?' which must be followed by '='; "=?utf-8?Q?a_b?=" decodes to "a b" with
    // length 15.
    size_t q1 = in.find('?', 2);
    if (q1 == std::string_view::npos || q1 == 2 || q1 - 2 > kMaxCharset) return false;
    w.charset = in.substr(2, q1 - 2);
    for (char c : w.charset)
        if (is_blank(c)) return false;
    if (q1 + 2 >= in.size() || in[q1 + 2] != '?') return false;
    char enc = in[q1 + 1];
    size_t q3 = in.find('?', q1 + 3);
    if (q3 == std::string_view::npos || q3 + 1 >= in.size() || in[q3 + 1] != '=') return false;
    std::string_view text = in.substr(q1 + 3, q3 - q1 - 3);
    // An encoded word cannot span lines.
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    w.bytes.clear();
    if (enc == 'B' || enc == 'b') {
        // A negative return from decode_base64 rejects the word, and the "=?" is kept as plain
        // text.
        if (decode_base64(text, w.bytes) < 0) return false;
    } else if (enc == 'Q' || enc == 'q') {
        for (size_t i = 0; i < text.size(); i++) {
            char c = text[i];
            if (c == '_') {
                w.bytes += ' ';
            } else if (c == '=' && i + 2 < text.size() && hexval(text[i + 1]) >= 0 && hexval(text[i + 2]) >= 0) {
                w.bytes += static_cast<char>(hexval(text[i + 1]) * 16 + hexval(text[i + 2]));
                i += 2;
            } else {
                w.bytes += c;
            }
        }
    } else {
        return false;
    }
    // Index of the closing '=' plus one.
    w.length = q3 + 2;
    return true;
}

// ASCII case-insensitive comparison; the empty charset of plain text matches only itself.
bool same_charset(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Collects decoded text: runs of one charset are converted together.
class Collector {
  public:
    // Joins consecutive pieces of one charset before converting, so a character split over two
    // encoded words converts whole.
    Collector(std::string& out, bool convert) : out_(out), convert_(convert) {}
    void add(std::string_view charset, std::string_view bytes) {
        if (!same_charset(charset, charset_)) flush();
        charset_ = charset;
        run_.append(bytes);
    }
    void flush() {
        if (run_.empty()) return;
        if (convert_)
            out_ += to_utf8(charset_, run_);
        else
            out_ += run_;
        run_.clear();
    }

  private:
    std::string& out_;
    bool convert_;
    std::string_view charset_;
    std::string run_;
};

}  // namespace

// Returns the number of encoded words decoded and leaves at most size - 1 bytes in out; size 0
// gives an empty out and 0.
int decode_rfc1522(std::string_view in, std::string& out, size_t size, bool convert) {
    out.clear();
    if (size == 0) return 0;
    Collector text(out, convert);
    int words = 0;
    size_t i = 0;
    size_t plain_start = 0;  // start of text not yet collected
    bool after_word = false;
    Word w;
    while (i < in.size()) {
        if (in[i] == '=' && i + 1 < in.size() && in[i + 1] == '?' && parse_word(in.substr(i), w)) {
            std::string_view between = in.substr(plain_start, i - plain_start);
            bool only_blanks = true;
            for (char c : between)
                if (!is_blank(c)) only_blanks = false;
            // White space that only separates two encoded words is not text.
            if (!(after_word && only_blanks)) text.add("", between);
            text.add(w.charset, w.bytes);
            words++;
            i += w.length;
            plain_start = i;
            after_word = true;
            continue;
        }
        i++;
    }
    text.add("", in.substr(plain_start));
    text.flush();
    // Control characters, including line ends from folded headers, become spaces after conversion.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // With conversion the cut length comes from utf8_cut; without it the bytes are cut at size -
    // 1.
    size_t keep = convert ? utf8_cut(out, size - 1) : std::min(out.size(), size - 1);
    out.resize(keep);
    return words;
}

// Null is read as empty text.
std::string rfc1522s(const char* text, bool convert) {
    return rfc1522s(std::string_view(text ? text : ""), convert);
}
