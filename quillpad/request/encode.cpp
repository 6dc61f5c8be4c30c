// Output encoders. (Starter version: HTML escaping only.)
#include "quillpad/request/encode.h"

EncodeState enc;

std::string value_encode(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}
std::string url_encode(std::string_view s) { return std::string(s); }
std::string quote_encode(std::string_view s) { return std::string(s); }
std::string text_encode(std::string_view s) { return value_encode(s); }
std::string text_encode2(std::string_view s, size_t n) { return value_encode(s.substr(0, n)); }
std::string text_encode3(std::string_view s) { return value_encode(s); }
std::string text_encode4(std::string_view s) { return value_encode(s); }
std::string wrap_encode(std::string_view s) { return std::string(s); }
std::string ref_encode(std::string_view s) { return std::string(s); }
std::string tencode(long t) { return std::to_string(t); }
long tdecode(std::string_view) { return 0; }
