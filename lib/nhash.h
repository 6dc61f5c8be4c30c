// How a login name becomes a relative directory in the work area, and the
// cleaners that make user-supplied text safe as a file name. The CGI program
// and qpwhere both use exactly these routines, so they always agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Encodes for a file name: letters and digits stay, other printable ASCII
// becomes '_' plus a code character, control characters and bytes >= 128
// are dropped. At most size-1 bytes (a pair may be cut after its '_').
std::string rencode(std::string_view s, size_t size = 512);
// As rencode, but '*' stays so that a wildcard pattern can be encoded.
std::string rencodew(std::string_view s, size_t size = 512);
// Text given as a C string (string literals land here, not in place).
std::string rencode(const char* s, size_t size = 512);
std::string rencodew(const char* s, size_t size = 512);
// In place into a buffer of `size` bytes; returns s.
char* rencode(char* s, size_t size);
char* rencodew(char* s, size_t size);
// Reverses rencode.
std::string rdecode(std::string_view s);
std::string rdecode(const char* s);
char* rdecode(char* s);  // in place

// Second hashing method: "n_" + two hash directories + the encoded name.
std::string nhash(std::string_view encoded);
// The relative directory of a login name under the second method.
std::string nhash_relpath(std::string_view login);

// What the first hashing method keeps of a name.
struct Makenice3Rules {
    bool allow_dot = false;    // "allow."
    bool allow_dash = false;   // "allow-"
    bool allow_slash = false;  // "allow/"
};
std::string& makenice3(std::string& s, const Makenice3Rules& rules);
// First hashing method: "u_" + first hash_len characters + "/" + name.
std::string uhash_relpath(std::string_view login, int hash_len, const Makenice3Rules& rules);

// Message identifiers used as file names.
std::string& makenice(std::string& s);
// Address book names.
std::string& makenice2(std::string& s);
// Attachment names in links: letters, digits, '_', '-', '.'; "" -> "attach".
std::string nice_fname(std::string_view s);
