// Per-user lock files: the lock manager and the request's locking policy.
//
// A lock on a base path B is the file "B_lock". Two ways to make it: an
// exclusive create (one host, local disk), or a hard link from a unique file
// "B_<id>" checked by link count and inode (work areas on a network file
// system, setting "nfs"). A lock left by a dead process is taken over once it
// is older than "lock_old" seconds.
#pragma once

#include <string>
#include <vector>

// One lock held (or released but kept until `expires`) by this process.
struct qplock {
    std::string file;    // base name B
    int handle = -1;     // open descriptor of B_lock (exclusive-create method)
    long expires = -1;   // time at which a released lock is dropped; -1 while held
};

using lock_msg_fn = void (*)(const char* text);

struct FileLockState {
    int init = 0;
    std::string id;          // "<pid>_<lock id>" or "<pid>", at most 40 characters
    std::string wild_file;   // "<base>_*" of the last base name
    int nfs_server = 0;      // 1: link method, 0: exclusive create
    int force_wait = 0;      // seconds a released lock is kept
    int num_files = 0;
    std::vector<qplock> files;
    std::string error;
    lock_msg_fn emsg = nullptr;
    lock_msg_fn dmsg = nullptr;
};
extern FileLockState file_lock;

// Result codes of mylock_get.
enum : int {
    LOCK_STALE_FAIL = -3,
    LOCK_UID_FAIL = -2,
    LOCK_NO_DIR = -1,
    LOCK_BUSY = 0,
    LOCK_GOT = 1,
    LOCK_FORCED = 2,
    LOCK_HAVE = 3,
    LOCK_HAVE_RELEASED = 4,
};

void mylock_init(const char* lock_id, int nfs, int force_wait, lock_msg_fn emsg, lock_msg_fn dmsg);
int mylock_get(const char* base, const char* data, int wait_seconds, int old_seconds, int no_wait,
               int* out_count = nullptr);
int mylock_free(const char* base);
int mylock_have(const char* base);
void mylock_idle();
void mylock_clear();
void mylock_kill(qplock& lock);
int mylock_remove(const char* file);
std::string mylock_uid();
int clear_file(const char* path);

// Drop every lock file of this process at once, without waiting. Uses only
// unlink/close on preallocated paths, so a signal handler may call it; safe to
// call any number of times.
void mylock_release_now();

// Request lock mode, decided once per request by user_lock.
struct UserLockState {
    bool must_lock = false;
    bool try_only = false;
    bool read_only = false;
    bool got_lock = false;     // this request holds the user lock
    std::string base;          // user directory + "/user"
};
extern UserLockState ulock;

// Lock the current user (udir.current_login) for the command; 1 to go on.
int user_lock(const char* command);
// End of request: release the user lock (with the force-wait), once.
void user_release();
// From a signal handler: drop the lock files immediately.
void user_release_signal();
// Forget the request's lock mode (tests run several "requests" in one process).
void user_lock_reset();
