// The owner of a user directory: the exact login name (user and POP host)
// it belongs to. Two names that the directory naming maps to one directory
// (jo.x and jo_x on one host) must never share it.
#pragma once

#include <string>
#include <string_view>

// The file in the user directory that records the owner: one line, the
// login name as the directory naming reads it (login_dir_name).
inline constexpr const char* OWNER_FILE = "owner.dat";

// The recorded owner of the current user's directory: its owner file, else,
// for a directory made before owners were recorded, slot 0 of the user data
// just read (user and host); empty when neither names one (a new user).
std::string owner_recorded();
// True when the login may use the current user's directory.
bool owner_matches(std::string_view login);
// Records the login as the owner when the directory has no owner file yet
// (after a successful sign-in). 1 when the file is there afterwards.
int owner_record(std::string_view login);
