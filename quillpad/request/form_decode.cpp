// Decoding primitives of CGI input.
#include "quillpad/request/form_decode.h"

#include <cctype>

// Digits map by c - '0'. Letters are uppercased and 55 is taken off, so 'A' or 'a' gives 10 and
// 'F' gives 15.
static int hex_value(char c) {
    if (c < 'A') return c - '0';
    return toupper(static_cast<unsigned char>(c)) - 55;
}

// Reads exactly two characters. "4a" gives 4*16+10 = 74, the byte 'J'. The sum is masked to one
// byte.
char x2c(const char* two) {
    int v = hex_value(two[0]) * 16 + hex_value(two[1]);
    return static_cast<char>(static_cast<unsigned char>(v & 0xFF));
}

// Decodes in place: `out` never passes `i`. "a%20b" becomes "a b". A '%' with fewer than two
// following characters stays literal.
void unescape_url(std::string& s) {
    size_t out = 0;
    for (size_t i = 0; i < s.size(); i++, out++) {
        if (s[i] == '%' && i + 2 < s.size()) {
            s[out] = x2c(&s[i + 1]);
            i += 2;
        } else {
            s[out] = s[i];
        }
    }
    s.resize(out);
}

void plustospace(std::string& s) {
    for (char& c : s)
        if (c == '+') c = ' ';
}

// Each '\r' is dropped and the next byte kept, so "a\r\nb" becomes "a\nb". A final lone '\r'
// vanishes.
void convert_crlf(std::string& s) {
    size_t out = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\r') {
            if (i + 1 < s.size()) s[out++] = s[++i];
        } else {
            s[out++] = s[i];
        }
    }
    s.resize(out);
}

// Takes at most size-1 characters. The stop is removed only if reached within that limit.
std::string getword(std::string& line, char stop, size_t size) {
    size_t limit = size > 0 ? size - 1 : 0;
    size_t n = 0;
    while (n < line.size() && n < limit && line[n] != stop) n++;
    std::string word = line.substr(0, n);
    if (n < line.size() && line[n] == stop) n++;
    line.erase(0, n);
    return word;
}

// Has no length limit. Without `stop`, the whole line becomes the word and `line` is left empty.
std::string makeword(std::string& line, char stop) {
    size_t n = line.find(stop);
    std::string word = line.substr(0, n);
    line.erase(0, n == std::string::npos ? line.size() : n + 1);
    return word;
}

// The stop byte also uses up `remaining`. At EOF, `remaining` becomes 0.
std::string fmakeword(FILE* stream, char stop, long& remaining) {
    std::string word;
    while (remaining > 0) {
        int c = getc(stream);
        if (c == EOF) {
            remaining = 0;
            break;
        }
        remaining--;
        if (c == stop) break;
        if (word.size() == word.capacity()) word.reserve(word.size() + 8024);
        word += static_cast<char>(c);
    }
    return word;
}
