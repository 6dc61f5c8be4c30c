// Purging: sessions left open longer than the idle limit lose their cached
// new mail (the server still has it), and, when asked, accounts unused for
// many days are deleted. The automatic purge elects one runner among the
// processes that reach its time together.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "quillpad/account/user_owner.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/admin/admin.h"
#include "quillpad/admin/user_lock_other.h"
#include "quillpad/admin/user_text.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/index.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"

namespace {

bool trace() { return log_topic("purge"); }

// What a purge needs of a user.dat.
struct PurgeFacts {
    long diskuse = 0;
    long log_time = 0;
    long last_login = -1;  // -1: no line
    long msgs = 0;
    int trash = -1;
};

// Loads the lines the folder code needs (accounts and folders) into the
// process's user data, and collects the facts.
PurgeFacts load_user(const std::string& text, const std::string& trash_name) {
    user_data_reset();
    for (int s = 0; s < MAX_POP; ++s) xu.xpop_del[static_cast<size_t>(s)] = ini_true(I_POP_DELETE_DEFAULT);
    PurgeFacts f;
    for_each_user_line(text, [&](std::string_view key, std::string_view value, std::string_view line) {
        auto num = [&] { return strtol(std::string(value).c_str(), nullptr, 10); };
        if (key == "diskuse") f.diskuse = num();
        else if (key == "log_time") f.log_time = num();
        else if (key == "last_login") f.last_login = num();
        else if (key == "msgs") f.msgs = num();
        else if (key == "folder" || key == "pophost") user_parse_line(line, false);
        if (key == "folder") {
            size_t sp = value.find(' ');
            if (sp != std::string_view::npos && value.substr(sp + 1) == trash_name) f.trash = atoi(std::string(value).c_str());
        }
    });
    return f;
}

// The login whose directory this is, or empty when none names it for sure.
std::string login_of(const std::string& dir) {
    std::string owner;
    if (FILE* f = fopen((dir + "/" + OWNER_FILE).c_str(), "r")) {
        char buf[600] = {};
        if (fgets(buf, sizeof buf, f)) owner = buf;
        fclose(f);
    }
    while (!owner.empty() && (owner.back() == '\n' || owner.back() == '\r')) owner.pop_back();
    if (owner.empty() && !xu.xpop_user[0].empty() && !xu.xpop_name[0].empty())
        owner = xu.xpop_user[0] + "@" + xu.xpop_name[0];
    if (owner.empty() || user_dir(owner) != dir) return {};
    return owner;
}

// Empties the cached copies of the user's new mail (and the trash when the
// site empties it on sign-out). Returns whether the disk use changed.
bool empty_caches(const std::string& dir, const std::string& login, int trash) {
    udir.current_login = login;
    xu.xuser = login;
    fldst = FolderState{};
    const long before = xu.xdiskuse;
    int n = empty_newmail(1);
    if (trace()) tmsg("do_purge: %s empty new mail returned %d", dir.c_str(), n);
    if (ini_true(I_EMPTY_TRASH_ON_EXIT) && trash >= 0) {
        xu.xwaste = trash;
        n = empty_trash(1);
        if (trace()) tmsg("do_purge: %s empty trash returned %d", dir.c_str(), n);
    }
    fldst = FolderState{};
    return xu.xdiskuse != before;
}

}  // namespace

int do_purge(const std::string& dir, time_t now) {
    std::string trash_name = wm_ini_get(I_WASTE_NAME);
    if (trash_name.empty()) trash_name = "Trash Can";
    const long idle_limit = atol(wm_ini_get(I_AUTO_LOGOUT_MINS));
    OtherUserLock lock(dir, "purge", 0);
    if (!lock.held()) {
        if (trace()) tmsg("do_purge: %s user_lock failed", dir.c_str());
        return 0;
    }
    std::string text;
    if (!user_text_read(dir + "/user.dat", text)) {
        if (trace()) tmsg("do_purge: %s failed no user.dat", dir.c_str());
        return 0;
    }
    PurgeFacts f = load_user(text, trash_name);
    xu.xdiskuse = f.diskuse;
    mgr.diskuse += f.diskuse;
    mgr.msgs_served += f.msgs;

    if (mgr.ukill_days > 0 && f.log_time > 0 && (now - f.log_time) / 86400 > mgr.ukill_days) {
        lmsg("Removing account for user %s unused for %ld days", dir.c_str(), static_cast<long>((now - f.log_time) / 86400));
        if (user_delete(dir)) mgr.removed++;
        return 0;
    }
    if (f.last_login == 0) {
        if (trace()) tmsg("do_purge: %s skipped as logged out", dir.c_str());
        return 0;
    }
    const long idle_mins = static_cast<long>(now - f.log_time) / 60;
    if (f.last_login < 0 || idle_mins <= idle_limit) {
        if (trace()) tmsg("do_purge: %s skipped %ld<=%ld mins old", dir.c_str(), idle_mins, idle_limit);
        return 0;
    }
    if (trace()) tmsg("do_purge: %s", dir.c_str());
    std::string login = login_of(dir);
    if (login.empty()) {
        lmsg("do_purge: %s names no user of its own, left alone", dir.c_str());
        return 0;
    }
    if (empty_caches(dir, login, f.trash)) {
        UserUpdate u;
        user_update_locked(dir, "diskuse", std::to_string(xu.xdiskuse), true, false, u);
    }
    return 1;
}

int purge(std::string_view wildcard) {
    imsg("Purge users=%s...\n", std::string(wildcard).c_str());
    const time_t now = time(nullptr);
    int purged = 0;
    const int visited = user_walk(wildcard, [&](const std::string& dir) { purged += do_purge(dir, now); });
    char text[300];
    snprintf(text, sizeof text, lang_get("I4: Purged cached messaged for %d of %d users"), purged, visited);
    std::string info = text;
    if (mgr.removed > 0) {
        snprintf(text, sizeof text, lang_get("Removed files for %d unused accounts"), static_cast<int>(mgr.removed));
        info += "\n";
        info += text;
    }
    mgr.info = mgr.info.empty() ? info : info + "\n" + mgr.info;
    if (visited > 0) mgr.last_purge = static_cast<long>(now);
    return purged;
}

namespace {

// Serialises the claim among processes of this host: read, check, write.
class ManagerFileLock {
public:
    ManagerFileLock() {
        fd_ = open(file_work("manager.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~ManagerFileLock() {
        if (fd_ >= 0) close(fd_);
    }
    ManagerFileLock(const ManagerFileLock&) = delete;
    ManagerFileLock& operator=(const ManagerFileLock&) = delete;

private:
    int fd_ = -1;
};

// The response is complete: the web server may end it while the purge works.
void end_response() {
    fflush(stdout);
    if (g.gcl) return;
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

}  // namespace

bool auto_purge_run() {
    const long mins = atol(wm_ini_get(I_PURGE_MINS));
    if (mins <= 0) return false;
    const long now = static_cast<long>(time(nullptr));
    {
        ManagerFileLock claim;
        if (!manager_read()) {
            lmsg("auto_purge: manager read failed");
            return false;
        }
        if (mgr.last_purge + mins * 60 > now) {
            if (trace()) tmsg("auto_purge: not time %ld <= %ld", now, mgr.last_purge + mins * 60);
            return false;
        }
        mgr.last_purge = now;
        if (!manager_write()) {
            lmsg("auto_purge: manager write failed");
            return false;
        }
    }
    end_response();
    // Installations that share the work area from other hosts claim through
    // the same file: whoever wrote last after the wait runs.
    if (mgr.claim_wait_secs > 0) sleep(static_cast<unsigned>(mgr.claim_wait_secs));
    const long mine = static_cast<long>(getpid());
    if (!manager_read()) {
        lmsg("auto_purge: Second manager read failed");
        return false;
    }
    if (mgr.pid != mine) {
        lmsg("auto_purge: mpid!=mypid %ld,%ld", mgr.pid, mine);
        return false;
    }
    mgr.ukill_days = 0;
    int n = purge("*");
    lmsg("Purge complete updated %d user accounts", n);
    return true;
}

void auto_purge() { auto_purge_run(); }
