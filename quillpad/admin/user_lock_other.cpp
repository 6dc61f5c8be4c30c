/*
 * Takes and gives back the lock file "<user_dir>/user" that the user's own requests use, through
 * the shared lock helpers. The constructor makes one attempt; with the no-locks setting, the lock
 * counts as held and no file is touched. release() and the destructor free it only once.
 */
#include "quillpad/admin/user_lock_other.h"

#include <cstdlib>

#include "quillpad/account/filelock.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"

namespace {

void lock_log(const char* text) { lmsg("%s", text); }
void lock_trace(const char* text) {
    if (log_topic("dotlock")) tmsg("%s", text);
}

}  // namespace

OtherUserLock::OtherUserLock(const std::string& user_dir, const char* owner, int wait_seconds)
    : base_(user_dir + "/user") {
    if (ini_true(I_NO_LOCKS)) {
        held_ = true;
        return;
    }
    // No forced wait: a released lock goes at once, the next user's follows.
    mylock_init(wm_ini_get(I_LOCK_ID), ini_true(I_NFS), 0, lock_log, lock_trace);
    int r = mylock_get(base_.c_str(), owner, wait_seconds, atoi(wm_ini_get(I_LOCK_OLD)), 0);
    // Both LOCK_GOT and LOCK_FORCED count as held; any other result leaves held() false.
    held_ = r == LOCK_GOT || r == LOCK_FORCED;
}

OtherUserLock::~OtherUserLock() { release(); }

void OtherUserLock::release() {
    if (!held_) return;
    held_ = false;
    if (ini_true(I_NO_LOCKS)) return;
    mylock_free(base_.c_str());
    mylock_idle();
}
