// Text helpers of the list pages: display names, priorities, and encoded
// words of headers turned back into text for display.
#include <cctype>
#include <cstring>
#include <string>

#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/headers.h"

namespace {

std::string_view skip_ws(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return s.substr(i);
}

bool lower_has(std::string_view hay, const char* needle) {
    std::string low(hay);
    for (char& c : low) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return low.find(needle) != std::string::npos;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of a single-byte Western character set as UTF-8.
std::string latin1_to_utf8(std::string_view in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One encoded word "=?charset?B|Q?text?=" starting at s[0]; fills text and
// returns the length consumed, or 0 when s does not start with one.
size_t decode_word(std::string_view s, std::string& text) {
    if (s.size() < 8 || s[0] != '=' || s[1] != '?') return 0;
    size_t q1 = s.find('?', 2);
    if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return 0;
    char enc = static_cast<char>(toupper(static_cast<unsigned char>(s[q1 + 1])));
    size_t end = s.find("?=", q1 + 3);
    if (end == std::string_view::npos || (enc != 'B' && enc != 'Q')) return 0;
    std::string charset(s.substr(2, q1 - 2));
    for (char& c : charset) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);  // language tag
    std::string_view body = s.substr(q1 + 3, end - q1 - 3);
    std::string raw;
    if (enc == 'B') {
        size_t n = 0;
        std::string b(body);
        const char* d = decode_base64s(b.c_str(), &n);
        raw.assign(d, n);
    } else {
        for (size_t i = 0; i < body.size(); i++) {
            char c = body[i];
            if (c == '_') {
                raw += ' ';
            } else if (c == '=' && i + 2 < body.size() + 0 && hexval(body[i + 1]) >= 0 && hexval(body[i + 2]) >= 0) {
                raw += static_cast<char>(hexval(body[i + 1]) * 16 + hexval(body[i + 2]));
                i += 2;
            } else {
                raw += c;
            }
        }
    }
    if (charset == "iso-8859-1" || charset == "iso-8859-15" || charset == "windows-1252" || charset == "latin1")
        text = latin1_to_utf8(raw);
    else
        text = raw;
    return end + 2;
}

}  // namespace

std::string list_decode_words(std::string_view in) {
    if (in.find("=?") == std::string_view::npos) return std::string(in);
    std::string out, word;
    size_t i = 0;
    bool last_was_word = false;
    while (i < in.size()) {
        if (in[i] == '=' && i + 1 < in.size() && in[i + 1] == '?') {
            size_t used = decode_word(in.substr(i), word);
            if (used) {
                // White space between two encoded words is not part of the text.
                if (last_was_word) {
                    size_t keep = out.find_last_not_of(" \t");
                    out.resize(keep == std::string::npos ? 0 : keep + 1);
                }
                out += word;
                i += used;
                last_was_word = true;
                continue;
            }
        }
        if (in[i] != ' ' && in[i] != '\t') last_was_word = false;
        out += in[i++];
    }
    // Control bytes decoded from a word would break the page layout.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

std::string h_from_trim(std::string_view address) {
    std::string copy(address.substr(0, std::min<size_t>(address.size(), 511)));
    std::string_view s = copy;
    if (size_t open = s.find('('); open != std::string_view::npos) {
        size_t close = s.find(')', open + 1);
        if (close == std::string_view::npos) return copy;
        return std::string(s.substr(open + 1, close - open - 1));
    }
    // A quoted name; an empty pair of quotes is dropped and the rest examined.
    while (true) {
        size_t q = s.find('"');
        if (q == std::string_view::npos) break;
        size_t q2 = s.find('"', q + 1);
        if (q2 == std::string_view::npos) return copy;
        if (q2 > q + 1) return std::string(s.substr(q + 1, q2 - q - 1));
        copy.erase(q, 2);
        s = copy;
    }
    if (s.find('<') == std::string_view::npos) {
        std::string_view w = skip_ws(s);
        size_t end = w.find_first_of(" \t");
        return std::string(w.substr(0, end));
    }
    std::string_view w = skip_ws(s);
    if (!w.empty() && w[0] == '<') {
        size_t close = w.find('>');
        return std::string(w.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(w.substr(0, w.find('<')));
}

const char* show_priority(std::string_view value) {
    std::string_view v = skip_ws(value);
    if (!v.empty()) {
        if (v[0] == '1' || v[0] == '2') return "High";
        if (v[0] == '4' || v[0] == '5') return "Low";
    }
    return lower_has(value, "urgent") ? "High" : "Normal";
}
