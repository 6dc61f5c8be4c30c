// Byte scans over buffers, in the manner of memchr: finding or counting
// occurrences of a byte without looking at the text byte by byte.
#pragma once

#include <cstddef>

// The k-th occurrence (k >= 1) of byte c in p[0, len), or null when there
// are fewer than k.
const char* mem_nth(const char* p, size_t len, char c, size_t k);
// The first k occurrences of c in p[0, len) into at[0..k); returns how many
// there were (at most k).
size_t mem_first(const char* p, size_t len, char c, const char** at, size_t k);
// Whether p[0, len) holds at least k occurrences of c.
bool mem_has_n(const char* p, size_t len, char c, size_t k);
// How many times c occurs in p[0, len), with the first k occurrences put
// into at[0..k) (fewer when there are fewer): one pass gives a line's field
// count and where its first fields end. With `padded`, the caller promises
// that the 63 bytes after p[len - 1] may be read (their content does not
// matter), which spares copying the last run.
size_t mem_marks(const char* p, size_t len, char c, const char** at, size_t k, bool padded = false);

