// Value encodings of the user data file: multi-line texts, hidden passwords
// and bare addresses.
#include <cstdio>
#include <string>

#include "quillpad/account/userdata.h"

// Makes a multi-line text one line. CR is dropped, LF becomes "\n" and a backslash is doubled, so
// cr_decode can tell them apart: `a\b`, LF, `c` becomes `a\\b\nc`.
std::string cr_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Reverses cr_encode. A round trip gives the text back without its CRs.
std::string cr_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size()) break;  // a lone backslash at the end is dropped
        char n = text[++i];
        if (n == '\\')
            out += '\\';
        else if (n == 'n')
            out += '\n';
        // any other escaped character is dropped with its backslash
    }
    return out;
}

// Puts a CR before every LF; an existing CRLF becomes CR CR LF.
std::string str_tocrlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

namespace {

// Key bytes: the key (or the fixed phrase) in a zeroed 100-byte buffer, the
// first 20 bytes stirred with the running seed.
std::array<unsigned char, 100> hide_key(std::string_view key, int seed) {
    // Copies at most 99 key bytes, so k[99] stays zero.
    std::array<unsigned char, 100> k{};
    if (key.empty()) key = "quietlanternsmeltcopperwheels";
    for (size_t i = 0; i < key.size() && i < k.size() - 1; ++i) k[i] = static_cast<unsigned char>(key[i]);
    unsigned int running = static_cast<unsigned int>(seed);
    // Each of the first 20 bytes adds the low byte of `running`, which then grows by the new byte.
    // With seed 12 and k[0] = 'a' (97), k[0] becomes 109 and running becomes 121.
    for (size_t i = 0; i < 20; ++i) {
        k[i] = static_cast<unsigned char>((k[i] + (running & 0xffu)) & 0xffu);
        running += k[i];
    }
    return k;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string x_hide(std::string_view key, std::string_view text, int seed) {
    auto k = hide_key(key, seed);
    // At most 99 characters are hidden, each paired with the key byte at the same position.
    if (text.size() > 99) text = text.substr(0, 99);
    std::string out;
    char hex[3];
    for (size_t j = 0; j < text.size(); ++j) {
        int c = static_cast<signed char>(text[j]);
        // Adding 127000, a multiple of 127, keeps the sum positive for negative chars. The result
        // lies in 0..126, so it always fits two hex digits. For example, 'A' (65) with k = 109
        // gives 174 % 127 = 47, written "2f".
        int b = (c + k[j] + 127000) % 127;
        snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    // The "00" end marker is never decoded: x_unhide skips the last byte it collects.
    out += "00";
    return out;
}

std::string x_unhide(std::string_view key, std::string_view hex, int seed) {
    auto k = hide_key(key, seed);
    std::vector<int> bytes;
    // Collection stops at the first pair that is not hex, at a lone final digit, or at 100 bytes.
    for (size_t i = 0; i + 1 < hex.size() && bytes.size() < 100; i += 2) {
        int h = hexval(hex[i]), l = hexval(hex[i + 1]);
        if (h < 0 || l < 0) break;
        bytes.push_back(h * 16 + l);
    }
    std::string out;
    for (size_t j = 0; j + 1 < bytes.size() && j < 99; ++j) {
        // Subtracts the key byte modulo 127. 47 with k = 109 gives (47 - 109 + 127000) % 127 = 65,
        // which is 'A' again.
        int c = (bytes[j] - k[j] + 127000) % 127;
        out += static_cast<char>(c);
    }
    return out;
}

// Text without '@' gives an empty result. Otherwise the last '<' wins and its content runs to '>'
// or the end, capped at 999 characters.
std::string_view user_bare_addr_in(std::string_view text, std::string& scratch) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.find('@') == std::string_view::npos) return {};
    if (size_t lt = text.rfind('<'); lt != std::string_view::npos) {
        std::string_view rest = text.substr(lt + 1);
        std::string_view out = rest.substr(0, rest.find('>'));
        return out.substr(0, 999);
    }
    size_t open = text.find('(');
    if (open != std::string_view::npos) {
        size_t close = text.find(')', open);
        scratch.assign(text.substr(0, open));
        if (close != std::string_view::npos) scratch += text.substr(close + 1);
        if (!scratch.empty() && scratch.back() == ' ') scratch.pop_back();
        if (!scratch.empty()) return scratch;
    }
    return text;
}

std::string user_bare_addr(std::string_view text) {
    std::string scratch;
    // Copies the view before the local scratch it may point into goes away.
    return std::string(user_bare_addr_in(text, scratch));
}
