// Output encoding: HTML text and attribute values, URL parts, message text.
//
// Every encoder returns its own std::string; where the fixed limits of the
// original buffers are observable (the input cut at 4000 characters, the
// value writer stopping after 4990 bytes, 2000 columns examined by the
// wrapper) they are kept, elsewhere the output simply grows.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

struct EncodeState {
    bool g_eight_bit = false;  // pass bytes of 128 and above unchanged
    bool v_asis = false;       // show message text without encoding
    bool v_font = false;       // proportional font: "<br>" line ends
    std::string refto;         // link prefix for mail addresses
};
extern EncodeState enc;

std::string value_encode(std::string_view s);
std::string url_encode(std::string_view s);
std::string quote_encode(std::string_view s);
std::string text_encode(std::string_view s);
std::string text_encode2(std::string_view s, size_t n);
std::string text_encode3(std::string_view s);
std::string text_encode4(std::string_view s);
std::string wrap_encode(std::string_view line);
std::string ref_encode(std::string_view s);
std::string tencode(long t);
long tdecode(std::string_view code);

// The two steps of ref_encode, working in place on already escaped text.
void ref_encode_http(std::string& s);
void ref_encode_mail(std::string& s);
// Null-tolerant front ends for callers holding C strings.
inline std::string value_encode(const char* s) { return value_encode(std::string_view(s ? s : "")); }
inline std::string url_encode(const char* s) { return url_encode(std::string_view(s ? s : "")); }
inline std::string quote_encode(const char* s) { return quote_encode(std::string_view(s ? s : "")); }
inline std::string text_encode(const char* s) { return text_encode(std::string_view(s ? s : "")); }
inline bool null_or_empty(const char* s) { return s == nullptr || *s == '\0'; }
