// Deleting user accounts: a user directory with its folders.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillpad/admin/admin.h"
#include "quillpad/admin/user_lock_other.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/template/tpl.h"

namespace {

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    closedir(d);
    return out;
}

bool is_real_dir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a file, or an empty directory; a link is removed, never followed.
bool remove_entry(const std::string& path) {
    if (is_real_dir(path) ? rmdir(path.c_str()) == 0 : unlink(path.c_str()) == 0) return true;
    return errno == ENOENT;
}

// The first word of a line of a deletion list.
std::string first_word(std::string_view line) {
    size_t end = line.find_first_of(" \t\r\n");
    return std::string(line.substr(0, end));
}

}  // namespace

int user_delete(const std::string& dir) {
    if (!is_real_dir(dir)) return 0;
    bool ok = true;
    for (const std::string& name : entries(dir)) {
        const std::string path = dir + "/" + name;
        if (is_real_dir(path)) {
            for (const std::string& inner : entries(path)) {
                const std::string p2 = path + "/" + inner;
                if (!remove_entry(p2)) {
                    lmsg("Can't delete %s: %s\n", p2.c_str(), strerror(errno));
                    ok = false;
                }
            }
        }
        if (!remove_entry(path)) {
            lmsg("Can't delete directory %s: %s\n", path.c_str(), strerror(errno));
            ok = false;
        }
    }
    if (rmdir(dir.c_str()) != 0 && errno != ENOENT) ok = false;
    return ok ? 1 : 0;
}

namespace {

// One account: under its lock, so no request of the user is half-way.
bool delete_account(const std::string& dir) {
    OtherUserLock lock(dir, "delete", 0);
    if (!lock.held()) {
        lmsg("Not deleting %s: the user is busy", dir.c_str());
        return false;
    }
    // The lock file goes with the directory; a request that waits for it
    // then finds no user.
    return user_delete(dir) == 1;
}

}  // namespace

int del_accounts(std::string_view dwild) {
    if (dwild.empty() || dwild[0] == '.') return 0;
    int deleted = 0, named = 0;
    char text[600];
    if (dwild[0] == '@') {
        std::string name(dwild.substr(1, 400));
        // A list of names is a file of the template directory only: the
        // form never names a path of its choice.
        if (name.empty() || name[0] == '.' || name.find_first_of("/\\") != std::string::npos) {
            lmsg("Deletion list name refused: %s", name.c_str());
            return 0;
        }
        std::string path = file_tpl(name.c_str());
        FILE* f = fopen(path.c_str(), "r");
        if (!f) {
            lmsg(lang_get("E3: Couldn't open %s or %s: %s\n"), name.c_str(), path.c_str(), strerror(errno));
            return 0;
        }
        char line[600];
        while (fgets(line, sizeof line, f) && named < 20000) {
            std::string user = first_word(line);
            if (user.empty() || user[0] == '.' || user[0] == '/' || user[0] == '\\') continue;
            named++;
            std::string dir = user_dir_of_name(user);
            if (dir.empty()) continue;
            imsg("Deleteing user: %s\n", user.c_str());
            if (delete_account(dir)) deleted++;
        }
        fclose(f);
        snprintf(text, sizeof text, lang_get("I2: %d of %d users from %s user directories deleted successfuly"),
                 deleted, named, name.c_str());
    } else {
        user_walk(dwild, [&](const std::string& dir) {
            named++;
            imsg("Deleteing user: %s\n", dir.c_str());
            if (delete_account(dir)) deleted++;
        });
        snprintf(text, sizeof text, lang_get("I3: %d of %d matching user directories deleted successfuly"), deleted,
                 named);
    }
    mgr.info = mgr.info.empty() ? std::string(text) : std::string(text) + "\n" + mgr.info;
    mgr.removed += deleted;
    return deleted;
}
