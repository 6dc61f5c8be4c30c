// Line wrapping of outgoing text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillpad/config/wm_ini.h"
#include "quillpad/send/outgoing.h"

namespace {

constexpr char kEscape = 27;

// Bytes of the form 10xxxxxx continue a UTF-8 character, so columns count characters, not bytes.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

int get_send_wrap() {
    int w = atoi(wm_ini_get(I_SEND_WRAP));
    // atoi gives 0 for an empty or non-numeric setting, which also means 75.
    return w == 0 ? 75 : w;
}

// Only blanks become breaks, and only once the count has passed the width, so a line runs on to
// its next blank: at width 5, "abcdefg hi" breaks at the blank, "abcde fg" stays whole.
void do_wrap(std::string& text, int width) {
    if (width <= 0) return;
    int count = 0;
    for (char& c : text) {
        // From an escape byte on, the text is left as it is.
        if (c == kEscape) return;
        if (c == '\r' || c == '\n') {
            count = 0;
            continue;
        }
        if ((c == ' ' || c == '\t') && count > width) {
            c = '\n';
            count = 0;
            continue;
        }
        if (!continuation_byte(c)) count++;
    }
}

std::string wrap(std::string_view text, int width) {
    if (width <= 0 || text.size() <= static_cast<size_t>(width)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / static_cast<size_t>(width) + 8);
    size_t line_start = 0;       // offset in out where the current line begins
    size_t last_blank = std::string::npos;  // offset in out of the line's last blank
    int count = 0;
    bool in_ref = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == kEscape) {
            out.append(text.substr(i));
            return out;
        }
        out += c;
        if (c == '\n' || c == '\r') {
            line_start = out.size();
            last_blank = std::string::npos;
            count = 0;
            in_ref = false;
            continue;
        }
        // Inside a character reference, from "&" to ";" or a blank, no break is made, so "&amp;"
        // stays on one line even past the width.
        if (c == '&') in_ref = true;
        else if (c == ';' || c == ' ') in_ref = false;
        if (c == ' ') last_blank = out.size() - 1;
        if (!continuation_byte(c)) count++;
        if (count <= width || in_ref) continue;
        // Breaks at the line's last blank when there is one, else before the current character: at
        // width 4, "ab cdef" gives "ab\ncdef" and "abcdef" gives "abcd\nef".
        if (last_blank != std::string::npos && last_blank >= line_start) {
            out[last_blank] = '\n';
            line_start = last_blank + 1;
        } else {
            out.back() = '\n';  // the break goes before this character
            out += c;
            line_start = out.size() - 1;
        }
        last_blank = std::string::npos;
        count = 0;
        // Recounts the characters already carried onto the new line.
        for (size_t k = line_start; k < out.size(); k++)
            if (!continuation_byte(out[k])) count++;
    }
    return out;
}
