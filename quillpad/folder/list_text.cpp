// Text helpers of the list pages: display names, priorities, and encoded
// words of headers turned back into text for display (the decoder of the
// message page, so a subject reads the same on both).
#include <cctype>
#include <cstring>
#include <string>

#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/rfc2047.h"

namespace {

std::string_view skip_ws(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return s.substr(i);
}

bool lower_has(std::string_view hay, const char* needle) {
    std::string low(hay);
    for (char& c : low) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return low.find(needle) != std::string::npos;
}

}  // namespace

std::string list_decode_words(std::string_view in) { return rfc1522s(in); }

std::string h_from_trim(std::string_view address) {
    std::string copy(address.substr(0, std::min<size_t>(address.size(), 511)));
    std::string_view s = copy;
    if (size_t open = s.find('('); open != std::string_view::npos) {
        size_t close = s.find(')', open + 1);
        if (close == std::string_view::npos) return copy;
        return std::string(s.substr(open + 1, close - open - 1));
    }
    // A quoted name; an empty pair of quotes is dropped and the rest examined.
    while (true) {
        size_t q = s.find('"');
        if (q == std::string_view::npos) break;
        size_t q2 = s.find('"', q + 1);
        if (q2 == std::string_view::npos) return copy;
        if (q2 > q + 1) return std::string(s.substr(q + 1, q2 - q - 1));
        copy.erase(q, 2);
        s = copy;
    }
    if (s.find('<') == std::string_view::npos) {
        std::string_view w = skip_ws(s);
        size_t end = w.find_first_of(" \t");
        return std::string(w.substr(0, end));
    }
    std::string_view w = skip_ws(s);
    if (!w.empty() && w[0] == '<') {
        size_t close = w.find('>');
        return std::string(w.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(w.substr(0, w.find('<')));
}

const char* show_priority(std::string_view value) {
    std::string_view v = skip_ws(value);
    if (!v.empty()) {
        if (v[0] == '1' || v[0] == '2') return "High";
        if (v[0] == '4' || v[0] == '5') return "Low";
    }
    return lower_has(value, "urgent") ? "High" : "Normal";
}
