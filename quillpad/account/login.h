// The login page, the login itself, the remembered login and logout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The name up to its '@' (up to the second '@' when there are two).
std::string user_only(std::string_view name);
// user_only, then without the "suffix" value at its end and without as many
// leading characters as the "prefix" value has.
std::string user_only_ns(std::string_view name);

// What a login form names: the user name, the POP3 host and the mail domain
// after the site's rules (trim, case, suffix, prefix, "@pop", force_primary).
struct LoginName {
    std::string user;    // normalised user name (without host)
    std::string host;    // chosen POP3 host
    std::string domain;  // mail domain typed after '@' ("@pop"), or empty
};
// Fills `out` from the typed name and host; 0 after recording the refusal.
int login_name(std::string_view typed_user, std::string_view typed_host, LoginName& out);

// The password check of a login: the cached password, or the POP3 server.
int login_password_check();

// The user directory a refused login must not leave behind.
struct NewUserDir {
    std::string dir;                   // the user's directory
    std::vector<std::string> created;  // directories that did not exist before, deepest first
};
NewUserDir new_user_dir_plan(std::string_view login);
// Removes what the plan says was made by this request, unless the user has
// an inbox. 1 when removed (or nothing to remove).
int new_user_dir_remove(const NewUserDir& plan);

// A new user's reply address when the new-user defaults give none: the
// user name at the site's `domain`, or at the POP3 host when none is set.
std::string new_user_reply();

// The start page after a login (also after a remembered login).
int login_start_page();
