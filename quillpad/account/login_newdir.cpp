// A refused login leaves no new user directory behind.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "quillpad/account/login.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"

namespace {

bool exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// Removes a directory made by this request: its files and sub-directories
// (the lock file, an unread folder directory), then itself.
bool remove_tree(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string p = dir + "/" + name;
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) ok = remove_tree(p) && ok;
        else ok = (unlink(p.c_str()) == 0) && ok;
    }
    closedir(d);
    return (rmdir(dir.c_str()) == 0) && ok;
}

}  // namespace

NewUserDir new_user_dir_plan(std::string_view login) {
    NewUserDir plan;
    plan.dir = user_dir(login);
    std::string p = plan.dir;
    while (!p.empty() && p != "/" && !exists(p)) {
        plan.created.push_back(p);
        size_t slash = p.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        p.resize(slash);
    }
    return plan;
}

int new_user_dir_remove(const NewUserDir& plan) {
    if (plan.created.empty()) return 1;  // the directory was there before this login
    if (exists(plan.dir + "/0/index.dat") ) {
        imsg("Did not delete failed new user %s as they had an inbox", plan.dir.c_str());
        return 0;
    }
    bool ok = !exists(plan.dir) || remove_tree(plan.dir);
    // Parents made only for this user (hash levels) go too, when empty.
    for (size_t i = 1; i < plan.created.size(); i++) rmdir(plan.created[i].c_str());
    if (!ok) emsg("Failed to delete failed new user %s\n", plan.dir.c_str());
    return ok ? 1 : 0;
}
