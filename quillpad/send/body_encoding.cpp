// Transfer encodings of outgoing bodies: quoted-printable for text, base64
// for files and for the login dialogue.
#include <string>
#include <string_view>

#include "quillpad/send/outgoing.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// Rejects any byte above 127, the DEL byte (127) and every control byte except CR, LF, tab and the
// escape byte (27); an empty text passes.
bool printable(std::string_view text) {
    for (unsigned char c : text) {
        if (c > 127) return false;
        if (c < 32 && c != '\r' && c != '\n' && c != '\t' && c != 27) return false;
        if (c == 127) return false;
    }
    return true;
}

// Appends one line, without its line end, to out in quoted-printable, inserting "=\r\n" soft
// breaks so no output line grows past QP_LINE_MAX.
void qp_line(std::string_view line, std::string& out) {
    size_t col = 0;
    for (size_t i = 0; i < line.size(); i++) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        bool last = i + 1 == line.size();
        char enc[3];
        size_t n = 1;
        // Tab counts as a control byte here and is always escaped, while a space is escaped only
        // as the line's last byte. For example, byte 0xE9 gives "=" then kHex[14] and kHex[9],
        // that is "=E9".
        if (c == '=' || c > 126 || c < 32 || (last && c == ' ')) {
            enc[0] = '=';
            enc[1] = kHex[c >> 4];
            enc[2] = kHex[c & 15];
            n = 3;
        } else {
            enc[0] = static_cast<char>(c);
        }
        // The soft break's "=" counts against the line: leave room for it
        // unless this is the line's last piece.
        size_t room = last ? QP_LINE_MAX : QP_LINE_MAX - 1;
        if (col + n > room) {
            out += "=\r\n";
            col = 0;
        }
        out.append(enc, n);
        col += n;
    }
}

std::string qprint(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 16);
    size_t pos = 0;
    // Every CR, LF or CR LF in the text becomes one CR LF in the output, and each piece between
    // them is encoded alone. An empty text gives an empty result.
    while (pos <= text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? text.npos : eol - pos);
        qp_line(line, out);
        if (eol == std::string_view::npos) break;
        out += "\r\n";
        pos = eol + ((text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
        // A text that ends in a line end stops here, so no empty line is encoded after it.
        if (pos == text.size()) break;
    }
    return out;
}

// Encodes the whole input as one unbroken base64 line. For example, "Ma" leaves two bytes, v =
// 0x4D6100, and the indexes 19, 22 and 4 give "TWE=".
std::string sencode_base64(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    for (; i + 3 <= in.size(); i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (size_t left = in.size() - i) {
        unsigned v = p[i] << 16;
        if (left == 2) v |= p[i + 1] << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Encodes n bytes (1 to 3) as four characters, padding with "=" for the missing ones, and ends the
// line once col_ reaches BASE64_LINE.
void Base64Lines::put_group(const unsigned char* g, size_t n, std::string& out) {
    unsigned v = g[0] << 16;
    if (n > 1) v |= g[1] << 8;
    if (n > 2) v |= g[2];
    char q[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], n > 1 ? kAlphabet[(v >> 6) & 63] : '=',
                 n > 2 ? kAlphabet[v & 63] : '='};
    out.append(q, 4);
    col_ += 4;
    if (col_ >= BASE64_LINE) {
        out += "\r\n";
        col_ = 0;
    }
}

// Streams base64 across calls. Up to two bytes that don't fill a group wait in carry_ until the
// next add or finish.
void Base64Lines::add(const unsigned char* data, size_t len, std::string& out) {
    size_t i = 0;
    while (ncarry_ > 0 && ncarry_ < 3 && i < len) carry_[ncarry_++] = data[i++];
    // The carried bytes, topped up from the front of this call's data, go out first.
    if (ncarry_ == 3) {
        put_group(carry_, 3, out);
        ncarry_ = 0;
    }
    // Only reached when the data ran out before the group filled, so every byte of this call is
    // now in carry_.
    if (ncarry_ > 0) return;  // still waiting for the group's bytes
    // Whole groups straight into the output: 4 characters per 3 bytes plus
    // a line end every 76 characters.
    size_t groups = (len - i) / 3;
    size_t start = out.size();
    // The resize makes room for the most output these groups can need. The resize after the loop
    // trims the string to what was actually written.
    out.resize(start + groups * 4 + (groups * 4 / BASE64_LINE + 1) * 2);
    char* o = out.data() + start;
    const unsigned char* p = data + i;
    size_t col = col_;
    for (size_t k = 0; k < groups; k++, p += 3) {
        unsigned v = (p[0] << 16) | (p[1] << 8) | p[2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
        col += 4;
        if (col >= BASE64_LINE) {
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
            col = 0;
        }
    }
    // Leftover bytes, always fewer than three, are carried into the next call.
    col_ = col;
    out.resize(static_cast<size_t>(o - out.data()));
    i += groups * 3;
    while (i < len) carry_[ncarry_++] = data[i++];
}

// Must follow the last add. It writes the waiting bytes with padding, ends an unfinished line, and
// resets the state so the object can be used again.
void Base64Lines::finish(std::string& out) {
    if (ncarry_ > 0) put_group(carry_, ncarry_, out);
    ncarry_ = 0;
    if (col_ > 0) out += "\r\n";
    col_ = 0;
}
