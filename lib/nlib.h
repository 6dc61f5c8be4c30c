// Bounded copies, case-insensitive comparison and small in-place edits.
// Bounds count characters without the terminator: a 512-byte buffer is
// filled with a bound of 511.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Field bound used across the program (512-byte buffers).
constexpr size_t QP_FIELD = 511;

// Copies at most n characters, terminates the copy and also writes a
// terminator at dst[n] (dst holds n+1 bytes). Null src gives "", null dst
// does nothing.
char* ncpy(char* dst, const char* src, size_t n);
// Appends src while the whole string stays within n characters.
char* ncat(char* dst, const char* src, size_t n);
// The same bounds for std::string.
std::string& ncpy(std::string& dst, std::string_view src, size_t n = QP_FIELD);
std::string& ncat(std::string& dst, std::string_view src, size_t n = QP_FIELD);

// strcmp/strncmp with A-Z folded to a-z (no other byte changes).
int strcmpnc(const char* a, const char* b);
int strncmpnc(const char* a, const char* b, size_t n);
int strcmpnc(std::string_view a, std::string_view b);
// Equality of two secrets (codes, passwords) in a time that does not tell
// how much of a guess was right; two empty texts are not equal.
bool same_secret(std::string_view a, std::string_view b);
// Folder-name equality: same length, equal after setting bit 5 of every
// character above '@'.
bool lc_equal(std::string_view a, std::string_view b);
// Compares up to n characters with toupper: 0 only when the first n are
// equal and neither string ended before them; 1 on an early end, a
// difference before the n-th character or a null argument; at the n-th
// character the difference itself.
int s_strnicmp(const char* a, const char* b, size_t n);

char* strlwr(char* s);
char* s_strlwr(char* s);  // accepts null
std::string& strlwr(std::string& s);
// Cuts at the first LF or CR, then removes trailing blanks (not tabs).
char* strtrm(char* s);
std::string& strtrm(std::string& s);
// Tabs, CRs and LFs become blanks; null gives "".
char* str_untab(char* s);
std::string& str_untab(std::string& s);
// Every backslash becomes a slash.
char* ifix_slash(char* s);
std::string& ifix_slash(std::string& s);

// Splits text in place at every occurrence of delimiters[0] (empty pieces
// kept), storing the pieces in tokens and a null after the last. Stops with
// "E40: Too many tokens in this header line" once count+5 reaches max.
// Returns the number of pieces; "" gives 0.
int token_split2(char* text, char** tokens, const char* delimiters, int max);
std::vector<std::string> token_split2(std::string_view text, char delimiter, int max);
