// Base64 decoding (RFC 2045 alphabet), bounded by the caller's buffer; shared
// by the MIME reader, encoded header words and the SMTP login challenges.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Index of a character in the alphabet: 0-63, 64 for "=", -1 when not in it.
int b64_index(unsigned char c);

// Decodes `in` in groups of four characters; a group gives 3 bytes, 1 when its
// third character is "=", 2 when its fourth is; a final short group counts its
// missing characters as "=". Writes at most outsize bytes (further bytes are
// dropped) and returns the number written, or -1 when a character outside the
// alphabet (a space, CR or LF too) is met; then nothing useful is in out.
long decode_base64(std::string_view in, char* out, size_t outsize);

// The same, appending to a string. Returns the bytes added or -1.
long decode_base64(std::string_view in, std::string& out);
