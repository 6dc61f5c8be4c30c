// Where a user's files live: the work area, its "work" ranges, and the
// hashed directory of each login name.
#include "quillpad/account/userdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/lib_hooks.h"
#include "lib/nhash.h"
#include "lib/nlib.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"

UserDirState udir;

namespace {

// The support library reports through the program's log and translations.
// Set here because every request that touches a user's files links this.
const bool lib_hooks_installed = [] {
    libhooks.report = emsg_do;
    libhooks.translate = lang_get;
    return true;
}();

// Paths keep the 511-character bound of the file layout, with '/' only.
std::string finish(std::string path) {
    if (path.size() > QP_FIELD) path.resize(QP_FIELD);
    return ifix_slash(path);
}

// The work area root: "workarea", else "templates", with a trailing slash.
std::string work_root(std::string_view dir) {
    std::string root;
    ncpy(root, dir);
    if (root.empty()) ncpy(root, wm_ini_get(I_WORKAREA));
    if (root.empty()) ncpy(root, wm_ini_get(I_TEMPLATES));
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
    return root;
}

std::string pid_text() { return std::to_string(static_cast<long>(getpid())); }

std::string folder_dir(int n) { return n == -1 ? std::string("held") : std::to_string(n); }

}  // namespace

int hash_method() {
    if (!udir.method) {
        std::string v = wm_ini_get(I_HASH_METHOD);
        strlwr(v);
        udir.method = (v == "nhash" || atoi(v.c_str()) == 2) ? 2 : 1;
    }
    return udir.method;
}

int hash_num() {
    if (!udir.hash_len) {
        int n = atoi(wm_ini_get(I_HASH_NUM));
        udir.hash_len = n > 0 ? n : 2;
    }
    return udir.hash_len;
}

std::string login_dir_name(std::string_view login) {
    std::string name;
    ncpy(name, login);
    // A user who logs in under the current POP host name keeps the
    // directory made under the old one.
    std::string pophost = wm_ini_get(I_POPHOST);
    std::string original = wm_ini_get(I_ORIGINAL_POPHOST);
    if (!pophost.empty() && !original.empty() && pophost != original) {
        size_t at = name.rfind('@');
        if (at != std::string::npos && at + 1 < name.size() &&
            strncmpnc(name.c_str() + at + 1, pophost.c_str(), pophost.size()) == 0) {
            name.resize(at + 1);
            ncat(name, original);
        }
    }
    return name;
}

std::string user_relpath(std::string_view login) {
    std::string name = login_dir_name(login);
    if (hash_method() == 2) return nhash_relpath(name);
    Makenice3Rules rules{ini_true(I_ALLOW_DOT), ini_true(I_ALLOW_DASH), ini_true(I_ALLOW_SLASH)};
    return uhash_relpath(name, hash_num(), rules);
}

std::string user_dir(std::string_view login) {
    std::string name;
    ncpy(name, login);
    std::string rel = user_relpath(name);
    // The first half-open range [first, last) holding the name decides.
    for (const IniWork& w : ini.work)
        if (w.first <= name && name < w.last) return file_work2(w.dir, rel);
    return file_work(rel);
}

std::string user_file(std::string_view login) { return finish(user_dir(login) + "/user.dat"); }

std::string user_file_new(std::string_view login) {
    return finish(user_dir(login) + "/user_" + pid_text() + (ini_true(I_NO_RENAME) ? ".dat" : ".tmp"));
}

std::string user_fname(std::string_view file) {
    return finish(user_dir(udir.current_login) + "/" + std::string(file));
}

std::string fld_file(int n, std::string_view file) {
    return finish(user_dir(udir.current_login) + "/" + folder_dir(n) + "/" + std::string(file));
}

std::string fld_file_new(int n) {
    return finish(user_dir(udir.current_login) + "/" + folder_dir(n) + "/index" + pid_text() + ".tmp");
}

std::string user_default() { return file_work("default.dat"); }

std::string file_work(std::string_view file) { return finish(work_root("") + std::string(file)); }

std::string file_work2(std::string_view dir, std::string_view path) {
    return finish(work_root(dir) + std::string(path));
}

int lib_mkdir(std::string_view path) {
    std::string p(path);
    if (mkdir(p.c_str(), 0700) == 0) return 1;
    struct stat st;
    return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int create_dir(std::string_view path) {
    std::string p;
    ncpy(p, path, 503);
    for (size_t i = 1; i < p.size(); i++)
        if (p[i] == '/' || p[i] == '\\') lib_mkdir(std::string_view(p).substr(0, i));
    return 1;
}
