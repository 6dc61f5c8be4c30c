/*
 * Small string helpers, mostly given in a C-string form and a std::string form that behave alike.
 * ncpy and ncat bound copies, the comparison functions fold case in differing ways, and
 * token_split2 splits header lines. token_split2 reports through lib_report and lib_translate when
 * a line has too many pieces. Only str_untab keeps state between calls, in its static empty
 * buffer.
 */
#include "lib/nlib.h"

#include <cctype>
#include <cstring>

#include "lib/lib_hooks.h"

// The loop stops at n characters or at src's terminator. Writing dst[n] as well means dst must
// hold n+1 bytes even when src is shorter.
char* ncpy(char* dst, const char* src, size_t n) {
    if (!dst) return dst;
    size_t i = 0;
    if (src)
        for (; i < n && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
    dst[n] = 0;
    return dst;
}

// strnlen caps the existing length at n, so a dst already longer than n is cut there. For example,
// dst "abc", src "defg" and n 5 give "abcde".
char* ncat(char* dst, const char* src, size_t n) {
    if (!dst) return dst;
    size_t len = strnlen(dst, n);
    if (src)
        for (size_t i = 0; len < n && src[i]; i++) dst[len++] = src[i];
    dst[len] = 0;
    dst[n] = 0;
    return dst;
}

std::string& ncpy(std::string& dst, std::string_view src, size_t n) {
    dst.assign(src.substr(0, n));
    return dst;
}

// Cutting dst first keeps n - dst.size() from wrapping around when dst is already longer than n.
std::string& ncat(std::string& dst, std::string_view src, size_t n) {
    if (dst.size() > n) dst.resize(n);
    dst.append(src.substr(0, n - dst.size()));
    return dst;
}

namespace {
// Only A-Z change; bytes >= 128 and everything else stay as they are.
inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
}  // namespace

// Two nulls compare equal, and a null a sorts before any b. The loop ends early only where both
// strings hold a terminator at the same place.
int strncmpnc(const char* a, const char* b, size_t n) {
    if (n == 0) return 0;
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = fold(a[i]), cb = fold(b[i]);
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
    return 0;
}

int strcmpnc(const char* a, const char* b) { return strncmpnc(a, b, static_cast<size_t>(-1)); }

// When one text is a prefix of the other, the result is the next folded byte of the longer one,
// negated if that is b, as if the shorter ended in a terminator: "ab" against "abC" gives -99.
int strcmpnc(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = fold(a[i]), cb = fold(b[i]);
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -static_cast<unsigned char>(fold(b[n]))
                               : static_cast<unsigned char>(fold(a[n]));
}

bool lc_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char ca = a[i], cb = b[i];
        if (ca > '@') ca |= 32;
        if (cb > '@') cb |= 32;
        if (ca != cb) return false;
    }
    return true;
}

// For "abc" and "abd", n 3 gives 'C' - 'D' = -1. n 4 gives 1 because the strings differ before the
// last compared character. n 0 gives 0.
int s_strnicmp(const char* a, const char* b, size_t n) {
    if (!a || !b) return 1;
    for (size_t i = 0; i < n; i++) {
        if (!a[i] || !b[i]) return 1;
        int d = toupper(static_cast<unsigned char>(a[i])) - toupper(static_cast<unsigned char>(b[i]));
        if (d) return i + 1 == n ? d : 1;
    }
    return 0;
}

char* strlwr(char* s) {
    for (char* p = s; *p; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return s;
}

char* s_strlwr(char* s) { return s ? strlwr(s) : s; }

std::string& strlwr(std::string& s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

char* strtrm(char* s) {
    if (!s) return s;
    s[strcspn(s, "\r\n")] = 0;
    size_t len = strlen(s);
    while (len > 0 && s[len - 1] == ' ') s[--len] = 0;
    return s;
}

std::string& strtrm(std::string& s) {
    size_t cut = s.find_first_of("\r\n");
    if (cut != std::string::npos) s.resize(cut);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The static buffer is cleared on each null call, so it reads as "" again even if a caller wrote
// into it earlier.
char* str_untab(char* s) {
    static char empty[1];
    if (!s) {
        empty[0] = 0;
        return empty;
    }
    for (char* p = s; *p; p++)
        if (*p == '\t' || *p == '\r' || *p == '\n') *p = ' ';
    return s;
}

std::string& str_untab(std::string& s) {
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

char* ifix_slash(char* s) {
    if (!s) return s;
    for (char* p = s; *p; p++)
        if (*p == '\\') *p = '/';
    return s;
}

std::string& ifix_slash(std::string& s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

namespace {
void too_many_tokens() {
    lib_report(0, "%s", lib_translate("E40: Too many tokens in this header line\n"));
}
}  // namespace

// Only delimiters[0] splits. A piece is stored only while count+5 is below max, so max 10 gives at
// most five pieces and drops the text after the fifth piece's delimiter. tokens then needs max-4
// slots, counting the closing null. With max 5 or less nothing is stored, but the error is still
// reported.
int token_split2(char* text, char** tokens, const char* delimiters, int max) {
    if (!tokens || max < 1) return 0;
    tokens[0] = nullptr;
    if (!text || !*text || !delimiters || !*delimiters) return 0;
    char delim = delimiters[0];
    int count = 0;
    char* p = text;
    for (;;) {
        if (count + 5 >= max) {
            too_many_tokens();
            break;
        }
        tokens[count++] = p;
        char* next = strchr(p, delim);
        if (!next) break;
        *next = 0;
        p = next + 1;
    }
    tokens[count] = nullptr;
    return count;
}

// Same limit as above. Empty text returns an empty vector without a report, and a trailing
// delimiter yields a final empty piece.
std::vector<std::string> token_split2(std::string_view text, char delimiter, int max) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t pos = 0;
    for (;;) {
        if (static_cast<int>(out.size()) + 5 >= max) {
            too_many_tokens();
            break;
        }
        size_t next = text.find(delimiter, pos);
        out.emplace_back(text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return out;
}

// Every byte pair is compared and the differences are ORed together, so the loop's length depends
// only on the text length. Texts of different length return at once.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
