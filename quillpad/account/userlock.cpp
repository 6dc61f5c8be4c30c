// The request's locking policy: must-lock, try-lock (falling back to
// read-only) or read-only, chosen once per request from the command.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "quillpad/account/account_log.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

// Lock state of the current request, shared by user_lock and user_release; user_lock_reset puts it
// back to its defaults.
UserLockState ulock;

namespace {

void lock_emsg(const char* text) { acct_log("%s", text); }
// Debug messages from the lock code are logged only while the "dotlock" topic is traced, while
// lock_emsg always logs.
void lock_dmsg(const char* text) {
    if (log_topic("dotlock")) acct_log("%s", text);
}

// A plain substring search: true when the command text appears anywhere in the list.
bool occurs_in(const char* list, const std::string& cmd) { return strstr(list, cmd.c_str()) != nullptr; }

// Once any of the three flags is set, choose_mode keeps it, so the mode is fixed for the request
// until user_lock_reset.
bool mode_set() { return ulock.must_lock || ulock.try_only || ulock.read_only; }

// Precedence: must-lock (changed UI, a login/logout command or a must_lock/login/loginframe
// field), then read-only (purge or a read_only field), else try-lock.
void choose_mode(const std::string& cmd) {
    if (mode_set()) return;
    if (g.ui_changed || occurs_in("login,loginframe,logout", cmd) || nform_find("must_lock") ||
        nform_find("login") || nform_find("loginframe"))
        ulock.must_lock = true;
    else if (occurs_in("purge", cmd) || nform_find("read_only"))
        ulock.read_only = true;
    else
        ulock.try_only = true;
}

}  // namespace

// Returns 1 when locks are off, when the request is read-only, or when the lock was got, already
// held or forced; 0 otherwise, in try mode with read_only now set.
int user_lock(const char* command) {
    if (ini_true(I_NO_LOCKS)) return 1;
    std::string cmd = command ? command : "";
    const std::string& user = udir.current_login;
    int lock_wait = atoi(wm_ini_get(I_LOCK_WAIT));
    bool trace = log_topic("lock");
    // Chosen before the trace line so that the logged flags are the final ones.
    choose_mode(cmd);
    if (trace)
        acct_log("user_lock: request lock for %s ro,nl,to,w=%d,%d,%d,%d", user.c_str(), ulock.read_only,
             ulock.must_lock, ulock.try_only, lock_wait);
    if (ulock.read_only) {
        if (trace) acct_log("user_lock: read_only not locking");
        return 1;
    }
    mylock_init(wm_ini_get(I_LOCK_ID), ini_true(I_NFS), atoi(wm_ini_get(I_LOCK_FORCE_WAIT)), lock_emsg,
                lock_dmsg);
    // When user.dat is missing, its parent directories are made so that the lock file can be
    // created beside it.
    if (!user.empty()) {
        struct stat st;
        std::string data = user_file(user);
        if (stat(data.c_str(), &st) != 0) create_dir(data);
    }
    // Kept in ulock so that user_release frees the same base name.
    ulock.base = user_dir(user) + "/user";
    int old = atoi(wm_ini_get(I_LOCK_OLD));
    int r;
    if (ulock.must_lock) {
        r = mylock_get(ulock.base.c_str(), cmd.c_str(), lock_wait, old, 0);
    } else {
        if (trace) acct_log("user_lock: Don't NEED lock but quick try");
        // A wait of 0 makes this a single attempt.
        r = mylock_get(ulock.base.c_str(), cmd.c_str(), 0, old, 0);
        if (r != LOCK_GOT && r != LOCK_HAVE) {
            // Switching to read-only here also fixes the mode, because choose_mode will not change
            // it again.
            ulock.try_only = false;
            ulock.read_only = true;
            if (trace) acct_log("user_lock: Didn't get lock setting ro");
        }
    }
    // LOCK_FORCED counts as got in both modes.
    bool got = r == LOCK_GOT || r == LOCK_HAVE || r == LOCK_FORCED;
    if (trace) acct_log(got ? "user_lock: Got lock for %s" : "user_lock: Didnt get lock for %s", user.c_str());
    if (got) {
        ulock.got_lock = true;
        int pause = atoi(wm_ini_get(I_PAUSE));
        if (pause > 0) {
            acct_log("++Pause for %d secs", pause);
            // The sleep happens while the lock is held.
            sleep(static_cast<unsigned>(pause));
        }
    }
    return got ? 1 : 0;
}

void user_release() {
    if (!ulock.got_lock) return;
    // Cleared first, so a second call does nothing.
    ulock.got_lock = false;
    if (log_topic("lock")) acct_log("lock: freeing lock for %s", udir.current_login.c_str());
    mylock_free(ulock.base.c_str());
    // Only a forced wait keeps a released lock; without one it is dropped at
    // once, so pausing here would just hold every request back by 0.1 s.
    if (file_lock.force_wait > 0) {
        // 100,000,000 ns is 0.1 s; after EINTR, nanosleep resumes with the time remaining.
        struct timespec ts{0, 100000000L};
        while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
        }
    }
    mylock_idle();
    mylock_clear();
}

// Only drops the lock; the ulock flags stay as they are.
void user_release_signal() { mylock_release_now(); }

void user_lock_reset() {
    mylock_release_now();
    file_lock.force_wait = 0;
    mylock_clear();
    ulock = UserLockState{};
}
