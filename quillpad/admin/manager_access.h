// Who may use the manager's pages: allowed client addresses, the manager's
// password (compared in constant time, wrong guesses answered ever more
// slowly) and the key that the manager's own pages carry after a login.
#pragma once

#include <string>
#include <string_view>

// False when the pages are turned off ("no_manager") or the client address
// is outside "manager_ip".
bool manager_address_allowed();
// The password: "manager_password", or for "@name" the first line of the
// file "name.dat" found like a template file (the setting's text when the
// file cannot be read).
std::string manager_password();
// Checks a password; a wrong one is counted in the failed-login file and
// answered after manager_fail_delay_ms. The caller shows the refusal.
bool manager_password_check(std::string_view given);
// Milliseconds before answering the n-th counted failure (n >= 1): at least
// half a second, growing with the failures.
int manager_fail_delay_ms(int failures);

// The key the manager's pages carry as "mkey" once the password was given:
// 128 random bits, kept in the work area, valid for MANAGER_KEY_SECS after
// its last use.
inline constexpr long MANAGER_KEY_SECS = 1800;
std::string manager_key_issue();
bool manager_key_valid(std::string_view key);
std::string manager_key_file();
