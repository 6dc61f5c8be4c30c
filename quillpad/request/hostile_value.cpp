// Request values that would make markup or a script address.
#include "quillpad/request/hostile_value.h"

#include <string>

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A tag name directly after "<" followed by a blank, "/" or ">", or one of
// "</", "<!", "<?": what a browser starts an element or markup with.
bool opens_element(std::string_view v) {
    for (size_t at = v.find('<'); at != std::string_view::npos; at = v.find('<', at + 1)) {
        size_t i = at + 1;
        if (i >= v.size()) return false;
        if (v[i] == '/' || v[i] == '!' || v[i] == '?') return true;
        if (!is_alpha(v[i])) continue;
        while (i < v.size() && (is_alpha(v[i]) || is_digit(v[i]) || v[i] == '-')) i++;
        if (i < v.size() && (is_blank(v[i]) || v[i] == '/' || v[i] == '>')) return true;
    }
    return false;
}

// Attributes that run script or point the page somewhere else.
bool dangerous_attribute(std::string_view name) {
    if (name.size() > 2 && lower(name[0]) == 'o' && lower(name[1]) == 'n') return true;  // event handlers
    for (std::string_view a : {"style", "href", "src", "srcdoc", "srcset", "action", "formaction", "xlink:href",
                               "data", "poster", "background"})
        if (iequals(name, a)) return true;
    return false;
}

bool carries_attribute(std::string_view v) {
    for (size_t i = 0; i < v.size(); i++) {
        bool boundary = i == 0 || is_blank(v[i - 1]) || v[i - 1] == '"' || v[i - 1] == '\'' ||
                        v[i - 1] == '/' || v[i - 1] == '`';
        if (!boundary || !is_alpha(v[i])) continue;
        size_t end = i;
        while (end < v.size() && (is_alpha(v[end]) || is_digit(v[end]) || v[end] == '-' || v[end] == ':' ||
                                  v[end] == '_'))
            end++;
        size_t eq = end;
        while (eq < v.size() && is_blank(v[eq])) eq++;
        if (eq < v.size() && v[eq] == '=' && dangerous_attribute(v.substr(i, end - i))) return true;
        i = end > i ? end - 1 : i;
    }
    return false;
}

// What a browser makes of the start of an address: tabs and line breaks
// are removed anywhere, leading blanks and control characters ignored.
std::string address_form(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (out.empty() && static_cast<unsigned char>(c) <= ' ') continue;
        out += c;
        if (out.size() > 64) break;  // a scheme is short; the start is enough
    }
    return out;
}

bool bad_scheme(std::string_view value) {
    const std::string v = address_form(value);
    if (v.empty() || !is_alpha(v[0])) return false;
    size_t i = 1;
    while (i < v.size() && (is_alpha(v[i]) || is_digit(v[i]) || v[i] == '+' || v[i] == '-' || v[i] == '.')) i++;
    if (i >= v.size() || v[i] != ':') return false;
    std::string_view scheme(v.data(), i);
    for (std::string_view ok : {"http", "https", "mailto"})
        if (iequals(scheme, ok)) return false;
    for (std::string_view script : {"javascript", "vbscript", "livescript", "data"})
        if (iequals(scheme, script)) return true;
    // "Re: lunch", "W11: ...": a word and a colon before prose.
    std::string_view after = std::string_view(value).substr(value.find(':') + 1);
    return after.empty() || !is_blank(after[0]);
}

}  // namespace

bool request_value_hostile(std::string_view value) {
    return opens_element(value) || carries_attribute(value) || bad_scheme(value);
}
