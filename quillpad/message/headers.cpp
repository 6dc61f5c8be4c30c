// Header matching and the small text helpers of mail reading.
#include "quillpad/message/headers.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "quillpad/config/wm_ini.h"
#include "quillpad/message/mime64.h"
#include "quillpad/request/state.h"

namespace {

std::string* last = nullptr;  // value buffer of the last successful head_get

}  // namespace

int head_get(const char* name, std::string& out, std::string_view line) {
    if (!name) return 0;
    size_t nlen = strlen(name);
    std::string_view head = line.substr(0, HEAD_VALUE_MAX);
    if (head.size() < nlen) return 0;
    for (size_t i = 0; i < nlen; i++)
        if (tolower(static_cast<unsigned char>(head[i])) != static_cast<unsigned char>(name[i])) return 0;
    out.assign(line.size() > nlen ? line.substr(nlen + 1, HEAD_VALUE_MAX) : std::string_view());
    last = &out;
    return 1;
}

int head_getv(const char* name, std::string& slot, std::string_view line) {
    std::string value;
    int ok = head_get(name, value, line);
    // The local value dies here: head_cat must not reach it afterwards.
    last = nullptr;
    if (!ok || value.empty()) return 0;
    slot = value;
    return 1;
}

int head_catv(std::string& slot, std::string_view line) {
    if (slot.size() + line.size() > HEAD_VALUE_MAX) return 0;
    slot.append(line);
    return 1;
}

int head_cat(std::string_view text) {
    if (!last) return 0;
    size_t room = last->size() < HEAD_VALUE_MAX ? HEAD_VALUE_MAX - last->size() : 0;
    last->append(text.substr(0, room));
    return 1;
}

void no_last() { last = nullptr; }

namespace {

// Length of a well-formed UTF-8 sequence at s (0 when there is none).
size_t utf8_len(const unsigned char* s, size_t avail) {
    unsigned char c = s[0];
    size_t n;
    if (c >= 0xc2 && c <= 0xdf) n = 2;
    else if (c >= 0xe0 && c <= 0xef) n = 3;
    else if (c >= 0xf0 && c <= 0xf4) n = 4;
    else return 0;
    if (n > avail) return 0;
    for (size_t k = 1; k < n; k++)
        if ((s[k] & 0xc0) != 0x80) return 0;
    return n;
}

bool all_utf8(const unsigned char* s, size_t len) {
    for (size_t i = 0; i < len;) {
        if (s[i] < 0x80) {
            i++;
            continue;
        }
        size_t n = utf8_len(s + i, len - i);
        if (!n) return false;
        i += n;
    }
    return true;
}

// Length of an HTML character reference ("&amp;", "&#233;") at s, or 0.
size_t entity_len(const unsigned char* s, size_t avail) {
    for (size_t k = 1; k < avail && k <= 12; k++) {
        if (s[k] == ';') return k > 1 ? k + 1 : 0;
        if (!isalnum(s[k]) && s[k] != '#') return 0;
    }
    return 0;
}

}  // namespace

std::string h_trim(const char* text, int width) {
    std::string out;
    if (!text) return out;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const size_t len = strlen(text);
    // Two-byte character sets take a lead byte and its follower together; a
    // text that is UTF-8 throughout steps over whole UTF-8 sequences instead.
    const bool utf8 = all_utf8(t, len);
    // Room is kept for the closing shift sequence and the "..." marker.
    const size_t cap = 511 - 6;
    enum { plain, shift_out, dbyte } state = plain;
    size_t db_bytes = 0;  // bytes of the current double-byte run
    size_t i = 0;
    for (int step = 0; step < 508 && i < len; step++) {
        if (state == plain && step > width) break;
        unsigned char c = t[i];
        size_t take = 1;
        auto next = state;
        bool run_byte = false;
        if (state == plain) {
            if (c == 14) {
                next = shift_out;
            } else if (c == 27 && i + 1 < len && t[i + 1] == '$') {
                take = 2;
                if (i + 2 < len) take++;  // designator
                if (take == 3 && (t[i + 2] == '(' || t[i + 2] == ')') && i + 3 < len) take++;
                next = dbyte;
            } else if (c == '&') {
                size_t e = entity_len(t + i, len - i);
                if (e) take = e;
            } else if (c >= 0x80) {
                if (utf8) take = utf8_len(t + i, len - i);
                else if (i + 1 < len) take = 2;
                else break;  // a lead byte without its follower ends the text
            }
        } else if (state == shift_out) {
            if (c == 15) next = plain;
        } else {
            if (c == 27 && i + 1 < len && t[i + 1] == '(') {
                take = i + 2 < len ? 3 : 2;
                next = plain;
            } else {
                run_byte = true;
            }
        }
        if (out.size() + take > cap) break;
        out.append(text + i, take);
        i += take;
        if (next == dbyte && state == plain) db_bytes = 0;
        if (run_byte) db_bytes++;
        state = next;
    }
    if (state == shift_out) out += '\x0f';
    if (state == dbyte) {
        if (db_bytes % 2) out.pop_back();
        out += "\x1b(B";
    }
    if (width < 0 || len > static_cast<size_t>(width)) out += "...";
    return out;
}

const char* strstrnc(const char* haystack, const char* needle) {
    if (!haystack || !needle) return nullptr;
    size_t n = strlen(needle);
    for (const char* p = haystack;; p++) {
        if (strncasecmp(p, needle, n) == 0) return p;
        if (!*p) return nullptr;
    }
}

const char* decode_base64s(const char* text, size_t* outlen) {
    static char buf[2048];
    long n = text ? decode_base64(text, buf, sizeof buf - 1) : -1;
    if (n < 0) n = 0;
    buf[n] = '\0';
    if (outlen) *outlen = static_cast<size_t>(n);
    return buf;
}

std::string content_type() {
    const char* ct = wm_ini_get(I_CONTENT_TYPE);
    if (ct && *ct) return std::string(ct).substr(0, 511);
    if (g.gwml) return "text/vnd.wap.wml\nCache-control: no-cache";
    return "text/html";
}
