// Handing a signed-in user over to another installation that shares a
// directory with this one: a one-time file holds the POP3 password, and the
// browser is sent to the other program's "auto_login" with the file's name.
#pragma once

#include <string>
#include <string_view>

// Seconds a hand-over file stays usable after it was written.
inline constexpr long HANDOVER_MAX_AGE = 180;

// The scrambling both sides use: each byte raised (lowered) by the key byte
// at the same position, the key repeated; modulo 256.
void encrypt_pass(std::string& text, std::string_view key);
void decrypt_pass(std::string& text, std::string_view key);

// The receiving side: the password in the work-area file "<name>.tmp",
// taken once (the file is gone afterwards), or empty when the name is not
// one this program makes, the file is missing, old, not private or unreadable.
std::string pass_file(std::string_view name, std::string_view key);
// Whether a name from a request can name a hand-over file.
bool pass_file_name_ok(std::string_view name);
