/*
 * Turns login names and other user text into strings usable as file and directory names. encode
 * serves every rencode variant: letters and digits pass, and other printable bytes become '_' plus
 * their trans entry. rdecode looks codes up in the same table to undo this. nhash_relpath encodes
 * a login and hands it to nhash, which adds two hash directories in front; uhash_relpath cleans
 * the name with makenice3 instead.
 */
#include "lib/nhash.h"

#include <cstring>

#include "lib/nlib.h"

namespace {

// Code character per character code; only printable non-alphanumerics are
// looked up when encoding. Codes 28-31 also hold '0'-'3' but are never
// written (control characters are dropped), so decoding looks only at the
// printable positions: "_0" is ':' again, and a decoded name re-encodes to
// the same directory.
constexpr char trans[] =
    "****************************0123456789ABCDEFGHIJ**********0KLMNOP**************************QRST_U**"
    "************************VWXYZ";
static_assert(sizeof trans == 129);

inline bool is_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Output is capped at size-1 bytes so it fits a buffer of size bytes with its terminator; size 0
// gives "". The cap is checked again between '_' and its code, so with size 4, "ab!" gives "ab_".
std::string encode(std::string_view s, size_t size, bool keep_star) {
    std::string out;
    if (size == 0) return out;
    size_t limit = size - 1;
    for (unsigned char c : s) {
        if (out.size() >= limit) break;
        if (c <= 31 || c >= 128) continue;  // as a signed char: 31 or less
        if (is_alnum(c) || (keep_star && c == '*')) {
            out += static_cast<char>(c);
            continue;
        }
        out += '_';
        if (out.size() >= limit) break;
        out += trans[c];
    }
    return out;
}

}  // namespace

std::string rencode(std::string_view s, size_t size) { return encode(s, size, false); }
std::string rencodew(std::string_view s, size_t size) { return encode(s, size, true); }
std::string rencode(const char* s, size_t size) { return encode(s ? s : "", size, false); }
std::string rencodew(const char* s, size_t size) { return encode(s ? s : "", size, true); }

char* rencode(char* s, size_t size) {
    if (!s || size == 0) return s;
    std::string e = encode(s, size, false);
    memcpy(s, e.c_str(), e.size() + 1);
    return s;
}

char* rencodew(char* s, size_t size) {
    if (!s || size == 0) return s;
    std::string e = encode(s, size, true);
    memcpy(s, e.c_str(), e.size() + 1);
    return s;
}

// A '_' whose next character is found among the printable positions of trans becomes that
// position's byte, and both characters are consumed. A final '_', or one before a character not
// found there, is copied as it is.
std::string rdecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '_' && i + 1 < s.size()) {
            const char* hit = static_cast<const char*>(memchr(trans + 32, s[i + 1], 128 - 32));
            // A code the encoder never writes (such as '*') is kept as it
            // stands rather than invent a byte.
            if (hit && *hit != '*') {
                out += static_cast<char>(hit - trans);
                i++;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string rdecode(const char* s) { return rdecode(std::string_view(s ? s : "")); }

char* rdecode(char* s) {
    if (!s) return s;
    std::string d = rdecode(std::string_view(s));
    memcpy(s, d.c_str(), d.size() + 1);  // decoding never lengthens
    return s;
}

// Bytes at even and odd positions are summed separately modulo 256. Each sum becomes a letter for
// its tens and a digit for its units: 137 gives "n7" and 255 gives "z5".
std::string nhash(std::string_view encoded) {
    unsigned s1 = 0, s2 = 0;
    for (size_t i = 0; i < encoded.size(); i++) {
        unsigned char c = encoded[i];
        if (i % 2 == 0)
            s1 = (s1 + c) % 256;
        else
            s2 = (s2 + c) % 256;
    }
    std::string out = "n_";
    out += static_cast<char>('a' + s1 / 10);
    out += static_cast<char>('0' + s1 % 10);
    out += '/';
    out += static_cast<char>('a' + s2 / 10);
    out += static_cast<char>('0' + s2 % 10);
    out += '/';
    // "n_" and the two directories take 8 characters, so the path is at most 510.
    out.append(encoded.substr(0, 502));
    return out;
}

// The login is cut to QP_FIELD characters before encoding, so logins that agree in those
// characters share a path.
std::string nhash_relpath(std::string_view login) {
    std::string name;
    ncpy(name, login, QP_FIELD);
    return nhash(rencode(name, 512));
}

// Letters, digits, '%' and '@' always stay; every other byte, including bytes of 128 or more,
// becomes '_' unless a rule keeps it. The length never changes.
std::string& makenice3(std::string& s, const Makenice3Rules& rules) {
    for (char& ch : s) {
        unsigned char c = ch;
        if (is_alnum(c) || c == '%' || c == '@') continue;
        if (c == '.') {
            if (!rules.allow_dot) ch = '_';
        } else if (!((c == '-' && rules.allow_dash) || (c == '/' && rules.allow_slash))) {
            ch = '_';
        }
    }
    return s;
}

// With hash_len 2, "john" becomes "u_jo/john" and "j" becomes "u_j" with no subdirectory; a
// hash_len of 0 or less counts as 2.
std::string uhash_relpath(std::string_view login, int hash_len, const Makenice3Rules& rules) {
    std::string name;
    ncpy(name, login, QP_FIELD);
    makenice3(name, rules);
    // A bare "." or ".." would name the work area or its parent.
    if (name == "." || name == "..") name.assign(name.size(), '_');
    if (hash_len <= 0) hash_len = 2;
    std::string out = "u_";
    if (name.size() < static_cast<size_t>(hash_len)) {
        out += name;
    } else {
        out.append(name, 0, hash_len);
        out += '/';
        out += name;
    }
    if (out.size() > QP_FIELD) out.resize(QP_FIELD);
    return out;
}

std::string& makenice(std::string& s) {
    for (char& ch : s) {
        unsigned char c = ch;
        if (!is_alnum(c) && c != '@') ch = '_';
    }
    return s;
}

std::string& makenice2(std::string& s) {
    for (char& ch : s) {
        unsigned char c = ch;
        if (!is_alnum(c) && c != '%' && c != '@' && c != '-') ch = '_';
    }
    return s;
}

// Unlike the makenice functions, this drops unwanted bytes instead of replacing them, so the name
// can shrink, down to the "attach" fallback.
std::string nice_fname(std::string_view s) {
    std::string out;
    for (unsigned char c : s)
        if (is_alnum(c) || c == '_' || c == '-' || c == '.') out += static_cast<char>(c);
    if (out.empty()) out = "attach";
    return out;
}
