// Body decoders.
#include "quillpad/message/decode.h"

#include <array>

namespace {

// Both markers lie above the 64 alphabet values, so one test against 64 separates data from
// padding and skipped bytes.
constexpr unsigned char kPad = 64, kSkip = 65;

// Every byte starts as kSkip; only A-Z, a-z, 0-9, '+' and '/' get six-bit values, and '=' marks
// padding.
constexpr std::array<unsigned char, 256> make_b64_table() {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = kSkip;
    for (int i = 0; i < 26; i++) {
        t[static_cast<size_t>('A' + i)] = static_cast<unsigned char>(i);
        t[static_cast<size_t>('a' + i)] = static_cast<unsigned char>(26 + i);
    }
    for (int i = 0; i < 10; i++) t[static_cast<size_t>('0' + i)] = static_cast<unsigned char>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = kPad;
    return t;
}
constexpr std::array<unsigned char, 256> kB64 = make_b64_table();

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool lower_equal(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

Cte cte_of(std::string_view v) {
    while (!v.empty() && (is_space(v.front()) || v.front() == '"')) v.remove_prefix(1);
    size_t end = 0;
    while (end < v.size() && !is_space(v[end]) && v[end] != ';' && v[end] != '"' && v[end] != '(') end++;
    v = v.substr(0, end);
    if (lower_equal(v, "base64")) return Cte::base64;
    if (lower_equal(v, "quoted-printable")) return Cte::qp;
    if (lower_equal(v, "x-uuencode") || lower_equal(v, "x-uue") || lower_equal(v, "uuencode"))
        return Cte::uuencode;
    return Cte::none;
}

// Reserves three bytes per four input characters, plus three for a group that characters carried
// from the last piece may complete; the string is cut back to what was written at the end.
void B64Stream::feed(std::string_view in, std::string& out) {
    size_t at = out.size();
    out.resize(at + in.size() / 4 * 3 + 3);
    char* o = out.data() + at;
    unsigned acc = acc_;
    int n = n_;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* const end = p + in.size();
    while (p < end) {
        // Whole groups of four alphabet characters, the common case, in one step.
        if (n == 0) {
            // Only taken when no group is half read (n == 0), so the four characters line up with
            // a group; e.g. "TWFu" gives the bytes "Man".
            while (end - p >= 4) {
                const unsigned a = kB64[p[0]], b = kB64[p[1]], c = kB64[p[2]], d = kB64[p[3]];
                // Padding, white space or junk among the four stops the fast path; the
                // per-character code below takes that character.
                if ((a | b | c | d) >= 64) break;
                const unsigned v = a << 18 | b << 12 | c << 6 | d;
                o[0] = static_cast<char>(v >> 16);
                o[1] = static_cast<char>(v >> 8);
                o[2] = static_cast<char>(v);
                o += 3;
                p += 4;
            }
            if (p == end) break;
        }
        const unsigned char c = *p++;
        unsigned char v = kB64[c];
        if (v < 64) {
            acc = (acc << 6) | v;
            if (++n == 4) {
                o[0] = static_cast<char>(acc >> 16);
                o[1] = static_cast<char>(acc >> 8);
                o[2] = static_cast<char>(acc);
                o += 3;
                n = 0;
                acc = 0;
            }
        } else if (v == kPad) {
            // Padding ends the group: two characters give one byte, three give two.
            if (n == 2) {
                *o++ = static_cast<char>(acc >> 4);
            } else if (n == 3) {
                *o++ = static_cast<char>(acc >> 10);
                *o++ = static_cast<char>(acc >> 2);
            }
            // E.g. "TWE=" leaves acc = 79236 from three characters: acc >> 10 gives 77 ('M') and
            // the low byte of acc >> 2 gives 97 ('a'). A second "=" finds n == 0 and writes
            // nothing.
            n = 0;
            acc = 0;
        } else if (!is_space(static_cast<char>(c))) {
            // Junk is counted, never decoded; white space is skipped without counting.
            junk_++;
        }
    }
    acc_ = acc;
    n_ = n;
    out.resize(static_cast<size_t>(o - out.data()));
}

// Needed when the text ends without "=": two or three characters of a cut group give their bytes
// as padding would, while a single leftover character has too few bits for a byte and is dropped.
void B64Stream::finish(std::string& out) {
    if (n_ == 2) {
        out += static_cast<char>(acc_ >> 4);
    } else if (n_ == 3) {
        out += static_cast<char>(acc_ >> 10);
        out += static_cast<char>(acc_ >> 2);
    }
    acc_ = 0;
    n_ = 0;
}

bool decode_quote(std::string_view line, std::string& out) {
    size_t n = line.size();
    for (size_t i = 0; i < n; i++) {
        char c = line[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // E.g. "=3D" appends '=' and steps past both digits; an "=" without two hexadecimal digits
        // after it is checked as a soft break below.
        if (i + 2 < n && hexval(line[i + 1]) >= 0 && hexval(line[i + 2]) >= 0) {
            out += static_cast<char>(hexval(line[i + 1]) * 16 + hexval(line[i + 2]));
            i += 2;
            continue;
        }
        size_t k = i + 1;
        while (k < n && is_space(line[k])) k++;
        if (k == n) return true;  // soft line break (blanks after it are transport padding)
        // Neither escape nor soft break: the "=" is kept and the characters after it are read as
        // ordinary text.
        out += c;
    }
    return false;
}

size_t decode_uu(std::string_view line, std::string& out) {
    if (line.empty()) return 0;
    // Each character carries six bits as its code minus 32; reads past the end give zero, so a
    // short line still yields count bytes.
    auto val = [&](size_t i) -> unsigned { return i < line.size() ? (static_cast<unsigned>(line[i]) - 32) & 63 : 0; };
    // E.g. 'M' (77) gives 45 bytes, the usual full line; '`' gives 0.
    size_t count = val(0);
    size_t written = 0;
    for (size_t i = 1; written < count; i += 4) {
        unsigned w = (val(i) << 18) | (val(i + 1) << 12) | (val(i + 2) << 6) | val(i + 3);
        for (int k = 0; k < 3 && written < count; k++, written++) out += static_cast<char>((w >> (16 - 8 * k)) & 0xff);
    }
    return written;
}

bool uu_begin(std::string_view line, std::string& name) {
    // E.g. "begin 644 notes.txt" fills name with "notes.txt"; a space must follow the mode, and
    // trailing blanks of the name are trimmed.
    if (line.substr(0, 6) != "begin ") return false;
    size_t i = 6, digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') i++, digits++;
    if (digits < 3 || digits > 4 || i >= line.size() || line[i] != ' ') return false;
    std::string_view rest = line.substr(i + 1);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return false;
    name.assign(rest);
    return true;
}

bool uu_end(std::string_view line) {
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    // Only "end" counts, once trailing blanks and a CR are trimmed.
    return line == "end";
}

void BodyDecoder::line(std::string_view text, bool eol, std::string& out) {
    switch (cte_) {
        // No line end is held here: the stream skips line ends anyway.
        case Cte::base64:
            b64_.feed(text, out);
            return;
        case Cte::uuencode: {
            std::string name;
            // Only one block per part is decoded: lines before its begin line and everything after
            // its end line are dropped, and decoded lines add no line ends.
            if (uu_done_) return;
            if (!in_uu_) {
                in_uu_ = uu_begin(text, name);
                return;
            }
            if (uu_end(text)) {
                in_uu_ = false;
                uu_done_ = true;
                return;
            }
            decode_uu(text, out);
            return;
        }
        case Cte::qp: {
            // The previous line's end is written only now that a further line proves it was text;
            // a soft break held none.
            if (held_eol_) out += '\n';
            bool soft = decode_quote(text, out);
            held_eol_ = eol && !soft;
            return;
        }
        case Cte::none:
            if (held_eol_) out += '\n';
            out.append(text);
            held_eol_ = eol;
            return;
    }
}

// A body that ends with its message keeps the held line end; before a boundary it is dropped.
// base64 first flushes a group left without padding.
void BodyDecoder::finish(std::string& out, bool keep_last_eol) {
    if (cte_ == Cte::base64) b64_.finish(out);
    if (held_eol_ && keep_last_eol) out += '\n';
    held_eol_ = false;
}
