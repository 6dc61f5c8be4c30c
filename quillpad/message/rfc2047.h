// Encoded words in header texts ("=?charset?B?...?=", "=?charset?Q?...?="),
// turned back into text for pages, lists, sorting and replies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Size of the display buffer of a decoded header (1999 bytes and the end).
inline constexpr size_t RFC1522_BUF = 2000;

// Decodes the encoded words of `in` into `out`, at most size - 1 bytes (never
// cutting a character in half). With `convert`, each word's bytes are
// converted from its charset to UTF-8 (adjacent words of one charset are
// joined first, so a character split between two words survives) and 8-bit
// text outside words is read as UTF-8, else windows-1252; without it the
// decoded bytes stay as they are, for pages in the message's own charset.
// White space between two adjacent encoded words is dropped; white space
// inside a word is kept. Control characters become blanks, so a decoded text
// can never start a new header line. A word that is not well formed stays as
// it was. Returns the number of encoded words decoded.
int decode_rfc1522(std::string_view in, std::string& out, size_t size = RFC1522_BUF, bool convert = true);

// decode_rfc1522 into a fresh string of at most 1999 bytes; null gives "".
std::string rfc1522s(const char* text, bool convert = true);
inline std::string rfc1522s(std::string_view text, bool convert = true) {
    std::string out;
    decode_rfc1522(text, out, RFC1522_BUF, convert);
    return out;
}
