// Reading mail text: header matching with continuation lines, the
// list-column trimmer, and small text helpers shared by every reader of
// messages. The line reader over the server connection is in pop/tcplib.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quillpad/message/header_table.h"

// Largest header value (continuation lines included).
inline constexpr size_t HEAD_VALUE_MAX = 511;

// When `line` is header `name` (lower-case table name), fills `out` with its
// value (at most 511 characters; the character after the name is skipped) and
// returns 1; 0 otherwise.
int head_get(const char* name, std::string& out, std::string_view line);
// head_get into a local value; a non-empty value replaces *slot, returns 1.
int head_getv(const char* name, std::string& slot, std::string_view line);
// Appends a continuation line; 0 and no change when the value would pass 511.
int head_catv(std::string& slot, std::string_view line);
// Appends to the value that the last head_get filled (up to 511); 0 when none.
int head_cat(std::string_view text);
void no_last();

// Display copy of a header for a list column: about `width` characters, never
// cutting a multi-byte character, a shift sequence or an HTML character
// reference in half; "..." when the text was longer than width bytes.
std::string h_trim(const char* text, int width);

// First case-insensitive occurrence of needle in haystack, or null.
const char* strstrnc(const char* haystack, const char* needle);

// Decodes base64 text into a static 2048-byte buffer, NUL-terminated after the
// decoded bytes (at most 2047); an undecodable text gives the empty string.
const char* decode_base64s(const char* text, size_t* outlen = nullptr);

// Value of the page's HTTP content-type header.
std::string content_type();
