// Where a user's files live in the work area.
#pragma once

#include <string>
#include <string_view>

struct UserDirState {
    std::string current_login;  // login name whose directory user_fname/fld_file use
};
extern UserDirState udir;

int hash_method();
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
