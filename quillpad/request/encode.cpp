// HTML, WML and URL escaping of everything the program puts into a page.
#include "quillpad/request/encode.h"

#include <cstdlib>

#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"

EncodeState enc;

namespace {

constexpr size_t kInputLimit = 4000;   // longer input is cut
constexpr size_t kOutputStop = 4990;   // value/text writers stop past this

constexpr char ESC = 27, SO = 14, SI = 15;

// ISO-2022 shift tracking: ESC "$" or SO starts the two-byte state,
// ESC "(" or SI ends it. Returns the new state for byte i of s.
bool shift_state(std::string_view s, size_t i, bool shifted) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == SO) return true;
    if (c == SI) return false;
    if (c == ESC && i + 1 < s.size()) {
        if (s[i + 1] == '$') return true;
        if (s[i + 1] == '(') return false;
    }
    return shifted;
}

// The second byte of a two-byte character (Shift-JIS, GBK, Big5...) is
// always 0x40 or above. Bytes below that are ASCII punctuation such as
// "<", "&" and the quotes, which must never ride along unescaped.
bool is_trail_byte(unsigned char c) { return c >= 0x40; }

// The mapping shared by value_encode and text_encode3 for one byte below 128
// outside the shifted state.
void escape_ascii(std::string& out, char c, bool wml) {
    switch (c) {
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '&': out += "&amp;"; return;
        case '"': out += "&quot;"; return;
        // A single quote would close a single-quoted attribute in a site's template.
        case '\'': if (!wml) { out += "&#39;"; return; } break;
        default: break;
    }
    if (wml) {
        switch (c) {
            case '$': out += "&#36;&#36;"; return;
            case '\'': out += "&apos;"; return;
            case '`': out += "&#96;"; return;
            case '{': out += "&#123;"; return;
            case '|': out += "&#124;"; return;
            case '}': out += "&#125;"; return;
            case 127: out += "&#127;"; return;
            default: break;
        }
    }
    out += c;
}

// Bytes of 128 and above: unchanged with the eight-bit option, as a pair
// when `iso` is false (double-byte text), else as a numeric reference.
// Returns how many input bytes were used.
size_t encode_high(std::string& out, std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (enc.g_eight_bit) {
        out += static_cast<char>(c);
        return 1;
    }
    if (!ini_true(I_ISO)) {
        out += static_cast<char>(c);
        if (i + 1 < s.size() && is_trail_byte(static_cast<unsigned char>(s[i + 1]))) {
            out += s[i + 1];
            return 2;
        }
        return 1;
    }
    out += "&#" + std::to_string(c) + ";";
    return 1;
}

// Shifted ISO-2022 bytes are copied so that Japanese text survives, but a
// "<" (and, in attribute values, a double quote) would open markup in a
// page that is not decoded as ISO-2022: those two are always escaped.
void copy_shifted(std::string& out, char c, bool attribute) {
    if (c == '<')
        out += "&lt;";
    else if (attribute && c == '"')
        out += "&quot;";
    else
        out += c;
}

enum class Flavour { value, text3, text4 };

bool plain_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
           c == ',' || c == ':' || c == ';' || c == '!' || c == '?' || c == '-' || c == '_' || c == '/' ||
           c == '(' || c == ')' || c == '=' || c == '@' || c == '+' || c == '*' || c == '#' || c == '%';
}

std::string html_encode(std::string_view s, Flavour how) {
    if (s.size() > kInputLimit) s = s.substr(0, kInputLimit);
    const bool wml = g.gwml;
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    bool shifted = false;
    size_t i = 0;
    while (i < s.size() && out.size() <= kOutputStop) {
        // A run of characters that no flavour changes is copied in one go.
        if (!shifted && plain_ascii(s[i])) {
            size_t j = i + 1;
            while (j < s.size() && plain_ascii(s[j])) j++;
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        char c = s[i];
        unsigned char uc = static_cast<unsigned char>(c);
        if (uc >= 128) {
            i += encode_high(out, s, i);
            continue;
        }
        bool was = shifted;
        shifted = shift_state(s, i, shifted);
        if (was || shifted) {
            if (how == Flavour::value && wml)
                out += '#';
            else
                copy_shifted(out, c, how == Flavour::value);
            i++;
            continue;
        }
        if (how == Flavour::text4) {
            if (c == '\n') {
                out += wml ? "<br/>" : "<br>";
                i++;
                continue;
            }
            if (c == '\r') {
                i++;
                continue;
            }
        } else if (wml && uc < 32) {
            // WML has no use for control characters: the value writer marks
            // them, the text writer drops them; either skips the next byte.
            if (how == Flavour::value) out += '#';
            i += (i + 1 < s.size()) ? 2 : 1;
            continue;
        }
        escape_ascii(out, c, wml);
        i++;
    }
    return out;
}

bool starts_with_at(std::string_view s, size_t i, std::string_view what) {
    return s.substr(i, what.size()) == what;
}

int read_wrap_width() {
    const char* v = wm_ini_get(I_READ_WRAP);
    if (!*v) return 85;
    return atoi(v);
}

}  // namespace

std::string value_encode(std::string_view s) { return html_encode(s, Flavour::value); }

std::string text_encode3(std::string_view s) {
    if (enc.v_asis) return std::string(s);
    std::string out = html_encode(s, Flavour::text3);
    if (enc.v_font) out += g.gwml ? "<br/>" : "<br>";
    return out;
}

std::string text_encode4(std::string_view s) { return html_encode(s, Flavour::text4); }

std::string text_encode2(std::string_view s, size_t n) {
    n = std::min<size_t>(n, 11000);
    if (s.size() > n) s = s.substr(0, n);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += g.gwml ? "&apos;" : "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string url_encode(std::string_view s) {
    if (s.size() > kInputLimit) s = s.substr(0, kInputLimit);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '#': out += "%23"; break;
            case ' ': out += "%20"; break;
            case '"': out += "%22"; break;
            case '%': out += "%25"; break;
            case '\'': out += "%27"; break;
            case '+': out += "%2B"; break;
            case '&': out += "%26"; break;
            default: out += c;
        }
    }
    return out;
}

std::string quote_encode(std::string_view s) {
    if (s.size() > kInputLimit) s = s.substr(0, kInputLimit);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string text_encode(std::string_view s) {
    if (enc.v_asis) return std::string(s);
    return ref_encode(wrap_encode(text_encode3(s)));
}

// Columns of out[from..]: an "&" counts as one column and suspends counting
// until a ";" that does not follow a "p".
static int count_columns(std::string_view out, size_t from) {
    int col = 0;
    bool in_entity = false;
    for (size_t i = from; i < out.size(); i++) {
        char c = out[i];
        if (in_entity) {
            if (c == ';' && (i == 0 || out[i - 1] != 'p')) in_entity = false;
            continue;
        }
        if (c == '&') in_entity = true;
        col++;
    }
    return col;
}

std::string wrap_encode(std::string_view line) {
    const int width = read_wrap_width();
    if (width < 0 || line.size() <= static_cast<size_t>(width)) return std::string(line);
    if (width == 1) {
        if (line.size() < 2 || line.back() == '.') return std::string(line) + "<p>";
        return std::string(line);
    }
    if (line.find(ESC) != std::string_view::npos) return std::string(line);
    if (line.size() > 2000) line = line.substr(0, 2000);

    const std::string_view brk = enc.v_font ? "<br>" : "\n";
    std::string out;
    out.reserve(line.size() + line.size() / 8);
    size_t line_start = 0;
    int col = 0;
    bool in_entity = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        out += c;
        if (!enc.v_font && (c == '\n' || c == '\r')) {
            col = 0;
            line_start = out.size();
            in_entity = false;
            continue;
        }
        if (enc.v_font && out.size() >= 4 && out.compare(out.size() - 4, 4, "<br>") == 0) {
            col = 0;
            line_start = out.size();
            continue;
        }
        if (in_entity) {
            if (c == ';' && (i == 0 || line[i - 1] != 'p')) in_entity = false;
            continue;
        }
        if (c == '&') in_entity = true;
        col++;
        if (col <= width) continue;
        // Look back from the current character for the last blank.
        size_t cur = out.size() - 1;
        size_t blank = std::string::npos;
        for (size_t j = cur; j > line_start; j--) {
            char b = out[j - 1];
            if (b == ' ' || b == '\t') {
                blank = j - 1;
                break;
            }
        }
        if (blank == std::string::npos) continue;  // one word longer than the width
        out.insert(blank + 1, brk);
        line_start = blank + 1 + brk.size();
        col = count_columns(out, line_start);
    }
    return out;
}

// ---- links -------------------------------------------------------------

namespace {

bool is_link_delim(char c) {
    switch (c) {
        case ESC: case '<': case '>': case ',': case '(': case ')':
        case '\n': case '\r': case ' ': case '\t': case '"':
            return true;
        default:
            return false;
    }
}

// Escaped quotes and brackets end an address too: the text is HTML-escaped
// before it gets here, so a raw quote never reaches an href.
bool is_entity_delim(std::string_view s, size_t i) {
    return starts_with_at(s, i, "&#34;") || starts_with_at(s, i, "&gt;") ||
           starts_with_at(s, i, "&quot;") || starts_with_at(s, i, "&lt;") ||
           starts_with_at(s, i, "&#39;");
}

size_t find_scheme(std::string_view s, size_t from, size_t& scheme_len) {
    // Every scheme ends in a colon: look only where there is one.
    for (size_t k = s.find(':', from); k != std::string_view::npos; k = s.find(':', k + 1)) {
        for (std::string_view sc : {"https:", "http:", "ftp:"}) {
            if (k + 1 < sc.size() || k + 1 - sc.size() < from) continue;
            size_t i = k + 1 - sc.size();
            if (!starts_with_at(s, i, sc)) continue;
            if (i > 0 && static_cast<unsigned char>(s[i - 1]) >= 128) continue;
            scheme_len = sc.size();
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

void ref_encode_http(std::string& s) {
    size_t scheme_len = 0;
    if (find_scheme(s, 0, scheme_len) == std::string::npos) return;
    const bool newpage = ini_true(I_URL_NEWPAGE);
    const bool no_cmd = ini_true(I_NO_CMD_URL);
    const std::string opts = wm_ini_get(I_INLINE_OPTIONS);
    size_t pos = 0;
    while ((pos = find_scheme(s, pos, scheme_len)) != std::string::npos) {
        size_t end = pos + scheme_len;
        while (end < s.size() && !is_link_delim(s[end]) && !is_entity_delim(s, end)) end++;
        if (end > pos && s[end - 1] == '.') end--;
        std::string addr = s.substr(pos, end - pos);
        std::string link = "<a ";
        if (newpage) link += "target=\"newpage\" ";
        link += opts + " href=\"";
        if (no_cmd)
            link += addr;
        else
            link += g.path_script + "?cmd=url&url=" + addr;
        link += "\">" + addr + "</a>";
        s.replace(pos, end - pos, link);
        pos += link.size();
    }
}

namespace {

bool is_mail_delim(char c) { return is_link_delim(c) || c == ':' || c == '\''; }

}  // namespace

void ref_encode_mail(std::string& s) {
    if (s.find('@') == std::string::npos) return;  // no address in it
    bool shifted = false;
    size_t i = 0;
    while (i < s.size()) {
        if (starts_with_at(s, i, "href=")) {
            // An existing link: skip to its "</a>" outside double quotes.
            bool quoted = false;
            size_t j = i + 5;
            for (; j < s.size(); j++) {
                if (s[j] == '"') quoted = !quoted;
                else if (!quoted && starts_with_at(s, j, "</a>")) break;
            }
            i = j + 4 < s.size() ? j + 4 : s.size();
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 128) shifted = shift_state(s, i, shifted);
        if (c != '@' || shifted || (i > 0 && static_cast<unsigned char>(s[i - 1]) >= 128)) {
            i++;
            continue;
        }
        size_t start = i;
        while (start > 0) {
            char b = s[start - 1];
            if (is_mail_delim(b)) break;
            if (b == ';') {
                // An escaped bracket or quote just before: stop after it.
                std::string_view head(s.data(), start);
                if (head.ends_with("&lt;") || head.ends_with("&gt;") || head.ends_with("&quot;") ||
                    head.ends_with("&#34;") || head.ends_with("&#39;"))
                    break;
            }
            start--;
        }
        size_t end = i + 1;
        while (end < s.size() && !is_mail_delim(s[end]) && !is_entity_delim(s, end)) end++;
        if (start == i || end == i + 1 || s[i + 1] == '@') {
            i++;
            continue;
        }
        std::string addr = s.substr(start, end - start);
        std::string link;
        if (enc.refto.empty())
            link = "<a href=\"mailto:" + addr + "\">" + addr + "</a>";
        else
            link = "<a href=\"" + enc.refto + quote_encode(addr) + "\">" + addr + "</a>";
        s.replace(start, end - start, link);
        i = start + link.size();
    }
}

std::string ref_encode(std::string_view s) {
    std::string out(s.substr(0, 4999));
    if (ini_true(I_NO_REF_ENCODE)) return out;
    ref_encode_http(out);
    ref_encode_mail(out);
    return out;
}

// ---- login-form time code ------------------------------------------------

std::string tencode(long t) {
    std::string digits = std::to_string(2 * static_cast<long long>(t));
    int sum = 0;
    for (char c : digits)
        if (c >= '0' && c <= '9') sum += c - '0';
    return std::to_string(sum % 10) + digits + std::to_string((sum / 8) % 10);
}

long tdecode(std::string_view code) {
    if (code.size() < 3 || code.size() > 22) return 0;
    std::string_view mid = code.substr(1, code.size() - 2);
    int sum = 0;
    long long n = 0;
    for (char c : mid) {
        if (c < '0' || c > '9') return 0;
        sum += c - '0';
        if (n > (9223372036854775807LL - (c - '0')) / 10) return 0;  // the next digit would overflow
        n = n * 10 + (c - '0');
    }
    if (code.front() != '0' + sum % 10) return 0;
    if (code.back() != '0' + (sum / 8) % 10) return 0;
    return static_cast<long>(n / 2);
}
