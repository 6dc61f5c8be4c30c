// Folder housekeeping tied to the session: login, logout, idle time-out.
#include "quillpad/account/session_folder_hooks.h"

#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"

int login_empty_old_trash(long now) {
    if (ulock.read_only || !ini_true(I_EMPTY_TRASH_ON_EXIT)) return 0;
    // A user data file that never recorded an action (a new user, or
    // settings rebuilt after they were lost) says nothing about how long
    // the user was away: the trash of such a user is left alone.
    if (xu.xlog_time <= 0) return 0;
    long idle = now - xu.xlog_time;
    if (idle <= LOGIN_TRASH_IDLE) return 0;
    imsg("Emptying trash as last action was %d hours ago\n", static_cast<int>(idle / 3600));
    empty_trash(0);
    return 1;
}

int login_clear_inbox_unseen() {
    if (ulock.read_only || !fld_readxov(0)) return 0;
    if (!clear_unseen()) return 0;
    fld_write(0);
    return 1;
}

void logout_folder_cleanup() {
    if (ulock.read_only) return;
    empty_newmail(0);
    if (ini_true(I_EMPTY_TRASH_ON_EXIT)) empty_trash(0);
    if (ini_true(I_DISKUSE_ON_LOGOUT)) recalc_diskuse();
}

void timeout_folder_cleanup() {
    if (ulock.read_only) return;
    empty_newmail(0);
}
