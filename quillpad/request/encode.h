// Output encoding: HTML text and attribute values, URL parts, message text.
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
