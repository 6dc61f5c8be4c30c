// Base64 decoding into a bounded buffer.
#include "quillpad/message/mime64.h"

// "=" gets 64, apart from the 0-63 digits, so decode_groups can tell padding from data.
int b64_index(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 64;
    return -1;
}

namespace {

// Calls emit(byte) for every decoded byte; false on a character outside the alphabet.
template <class Emit>
bool decode_groups(std::string_view in, Emit emit) {
    // The whole input is checked first, so on a bad character nothing is emitted.
    for (unsigned char c : in)
        if (b64_index(c) < 0) return false;
    // Group starts run while they are before the last character.
    for (size_t i = 0; i + 1 < in.size(); i += 4) {
        int v[4];
        for (int k = 0; k < 4; k++) {
            size_t at = i + static_cast<size_t>(k);
            // Characters past the end count as "=": "QQ" decodes like "QQ==" to the single byte
            // "A".
            v[k] = at < in.size() ? b64_index(static_cast<unsigned char>(in[at])) : 64;
        }
        int bits[4];
        for (int k = 0; k < 4; k++) bits[k] = v[k] == 64 ? 0 : v[k];
        unsigned int w = (static_cast<unsigned>(bits[0]) << 18) | (static_cast<unsigned>(bits[1]) << 12) |
                         (static_cast<unsigned>(bits[2]) << 6) | static_cast<unsigned>(bits[3]);
        // Only the third and fourth places are read as padding; an "=" earlier just gives zero
        // bits.
        int count = v[2] == 64 ? 1 : (v[3] == 64 ? 2 : 3);
        emit(static_cast<char>((w >> 16) & 0xff));
        if (count > 1) emit(static_cast<char>((w >> 8) & 0xff));
        if (count > 2) emit(static_cast<char>(w & 0xff));
    }
    return true;
}

}  // namespace

long decode_base64(std::string_view in, char* out, size_t outsize) {
    size_t n = 0;
    bool ok = decode_groups(in, [&](char c) {
        // Bytes beyond outsize are dropped, and n counts only those written.
        if (n < outsize) out[n++] = c;
    });
    return ok ? static_cast<long>(n) : -1;
}

// Appends after what out already holds; returns only the added count, and on failure out is set
// back to its earlier size.
long decode_base64(std::string_view in, std::string& out) {
    size_t before = out.size();
    bool ok = decode_groups(in, [&](char c) { out += c; });
    if (!ok) {
        out.resize(before);
        return -1;
    }
    return static_cast<long>(out.size() - before);
}
