// Where a user's files live in the work area.
#pragma once

#include <string>
#include <string_view>

struct UserDirState {
    std::string current_login;  // login name whose directory user_fname/fld_file use
    int method = 0;             // hash method once computed (1 or 2), 0 = not yet
    int hash_len = 0;           // hash length of method 1 once computed, 0 = not yet
};
extern UserDirState udir;

int hash_method();
// Hash length of method 1 ("hash_num"; 0 or absent means 2).
int hash_num();
// The login name that names the directory: a login under the current POP
// host name ("pophost") stands for the one under "original_pophost".
std::string login_dir_name(std::string_view login);
// Directory of a user relative to the work area or its "work" range.
std::string user_relpath(std::string_view login);
std::string user_dir(std::string_view login);
std::string user_file(std::string_view login);
std::string user_file_new(std::string_view login);
std::string user_fname(std::string_view file);
std::string fld_file(int n, std::string_view file);
std::string fld_file_new(int n);
std::string user_default();
std::string file_work(std::string_view file);
std::string file_work2(std::string_view dir, std::string_view path);
int create_dir(std::string_view path);
int lib_mkdir(std::string_view path);
