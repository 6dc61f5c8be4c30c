// Lock manager: exclusive-create and hard-link lock files, stale takeover,
// release with an optional force-wait.
#include "quillpad/account/filelock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

FileLockState file_lock;

namespace {

// Paths of the lock files this process holds, kept in fixed buffers so that a
// signal handler can remove them without allocating.
constexpr int kSigSlots = 16;
constexpr size_t kSigPath = 1100;
struct SigSlot {
    volatile sig_atomic_t used;
    int fd;
    ino_t ino;
    char lock_path[kSigPath];
    char uniq_path[kSigPath];
};
SigSlot sig_slots[kSigSlots];

std::string vfmt(const char* fmt, va_list ap) {
    char buf[2048];
    vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

void lock_report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void lock_report(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    file_lock.error = vfmt(fmt, ap);
    va_end(ap);
    if (file_lock.emsg) file_lock.emsg(file_lock.error.c_str());
}

void lock_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void lock_trace(const char* fmt, ...) {
    if (!file_lock.dmsg) return;
    va_list ap;
    va_start(ap, fmt);
    std::string s = vfmt(fmt, ap);
    va_end(ap);
    file_lock.dmsg(s.c_str());
}

void sleep_ms(int ms) {
    struct timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void copy_path(char* dst, const std::string& src) {
    size_t n = src.size() < kSigPath - 1 ? src.size() : kSigPath - 1;
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

void sig_slot_add(const std::string& lock_path, const std::string& uniq_path, int fd, ino_t ino) {
    for (auto& s : sig_slots) {
        if (s.used) continue;
        copy_path(s.lock_path, lock_path);
        copy_path(s.uniq_path, uniq_path);
        s.fd = fd;
        s.ino = ino;
        s.used = 1;
        return;
    }
}

void sig_slot_drop(const std::string& lock_path) {
    for (auto& s : sig_slots)
        if (s.used && lock_path == s.lock_path) s.used = 0;
}

// Unlink `path` only while it is still the file we made (a slow holder whose
// lock was taken over as stale must not remove the new holder's lock).
bool still_ours(const char* path, ino_t ino) {
    struct stat st;
    return stat(path, &st) == 0 && st.st_ino == ino;
}

std::string content_line(const char* data) {
    char buf[300];
    if (data)
        snprintf(buf, sizeof buf, "PID=%d, DATA=%.200s\n", static_cast<int>(getpid()), data);
    else
        snprintf(buf, sizeof buf, "PID=%d, DATA=NULL\n", static_cast<int>(getpid()));
    return buf;
}

bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// With the link method a dead holder also leaves its unique file "B_<id>",
// the other name of the stale lock's inode: remove it too.
void remove_dead_unique(const std::string& lockp, ino_t ino) {
    size_t slash = lockp.rfind('/');
    std::string dir = slash == std::string::npos ? "." : lockp.substr(0, slash);
    std::string prefix = lockp.substr(slash == std::string::npos ? 0 : slash + 1);
    prefix.resize(prefix.size() - 4);  // "<base>_"
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && st.st_ino == ino && S_ISREG(st.st_mode)) unlink(p.c_str());
    }
    closedir(d);
}

// Take away a lock file judged stale. The file is first renamed to a name of
// our own, so that a lock made meanwhile by another process is recognised (by
// its inode) and put back instead of being deleted.
// 1 removed (or already gone), 0 another process holds a fresh lock, -1 failed.
int remove_stale(const std::string& lockp, const struct stat& judged) {
    std::string aside = lockp.substr(0, lockp.size() - 5) + "_stale_" + file_lock.id;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) {
            lock_report("LOCK: Failed removing file {%s}", lockp.c_str());
            sleep_ms(1000);
        }
        if (rename(lockp.c_str(), aside.c_str()) != 0) {
            if (errno == ENOENT) return 1;
            continue;
        }
        struct stat st;
        if (stat(aside.c_str(), &st) == 0 && st.st_ino != judged.st_ino) {
            // Not the file we judged: give it back to its owner.
            if (link(aside.c_str(), lockp.c_str()) != 0)
                lock_report("LOCK: Failed to restore lock file {%s}", lockp.c_str());
            unlink(aside.c_str());
            return 0;
        }
        if (unlink(aside.c_str()) == 0 || errno == ENOENT) {
            if (file_lock.nfs_server) remove_dead_unique(lockp, judged.st_ino);
            return 1;
        }
    }
    return -1;
}

bool is_fresh(const struct stat& st, int old) {
    return static_cast<long>(st.st_ctime) + old >= static_cast<long>(time(nullptr));
}

// Whether the process that made an exclusive-create lock is gone (killed
// without a chance to release it). Its maker holds a flock on the file from
// before it writes the content line until it drops the lock, and the kernel
// lets go of that flock when the process dies: a lock file that has its
// content line and no flock is nobody's. An empty file without a flock may
// be a lock being made this moment: it is only nobody's once it is older
// than the moment between the create and the flock could ever last.
bool holder_gone(const std::string& lockp, ino_t judged) {
    int fd = open(lockp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool gone = false;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_ino == judged && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char head[4];
        ssize_t n = pread(fd, head, sizeof head, 0);
        if (n == static_cast<ssize_t>(sizeof head)) gone = memcmp(head, "PID=", 4) == 0;
        else if (n == 0) gone = static_cast<long>(st.st_ctime) + 1 < static_cast<long>(time(nullptr));
    }
    close(fd);
    return gone;
}

void add_lock(const std::string& base, int fd, ino_t ino, const std::string& uniq) {
    qplock l;
    l.file = base;
    l.handle = fd;
    l.expires = -1;
    file_lock.files.push_back(l);
    file_lock.num_files = static_cast<int>(file_lock.files.size());
    sig_slot_add(base + "_lock", uniq, fd, ino);
}

int build_excl(const std::string& base, const char* data, int old) {
    std::string lockp = base + "_lock";
    struct stat st;
    if (old != -1 && stat(lockp.c_str(), &st) == 0) {
        if (is_fresh(st, old)) {
            if (!holder_gone(lockp, st.st_ino)) return 0;
            lock_trace("LOCK: the process that held {%s} is gone", lockp.c_str());
        }
        int r = remove_stale(lockp, st);
        if (r == 0) return 0;
        if (r < 0) {
            lock_report("LOCK: Failed to remove link file on timeout {%s}.", lockp.c_str());
            return LOCK_STALE_FAIL;
        }
    }
    int fd = open(lockp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOENT ? LOCK_NO_DIR : 0;
    // Held before the content line is written: see holder_gone.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    write_all(fd, content_line(data));
    struct stat own;
    ino_t ino = fstat(fd, &own) == 0 ? own.st_ino : 0;
    add_lock(base, fd, ino, "");
    // An exclusive create either made the file or failed: there is nothing
    // to let settle, so no pause here (the link method below keeps its wait
    // for servers that report a link late). Every request pays for a pause.
    lock_trace("LOCK: File locked {%s}", lockp.c_str());
    return LOCK_GOT;
}

int build_link(const std::string& base, const char* data, int old) {
    std::string lockp = base + "_lock";
    std::string uniq = base + "_" + file_lock.id;
    if (old == -1) unlink(uniq.c_str());
    int fd = open(uniq.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ENOENT) return LOCK_NO_DIR;
        lock_report("LOCK: Failed to create Unique file {%s} {%s}", uniq.c_str(), strerror(errno));
        return 0;
    }
    bool wrote = write_all(fd, content_line(data));
    if (close(fd) != 0 || !wrote) {
        lock_report("LOCK: Failed to create Unique file {%s} {%s}", uniq.c_str(), strerror(errno));
        unlink(uniq.c_str());
        return 0;
    }
    auto fail = [&](int code) {
        unlink(uniq.c_str());
        return code;
    };
    struct stat st;
    if (old != -1 && stat(lockp.c_str(), &st) == 0) {
        if (is_fresh(st, old)) return fail(0);
        int r = remove_stale(lockp, st);
        if (r == 0) return fail(0);
        if (r < 0) {
            lock_report("LOCK: Failed to remove link file on timeout {%s}.", lockp.c_str());
            return fail(LOCK_STALE_FAIL);
        }
    }
    if (link(uniq.c_str(), lockp.c_str()) != 0) {
        if (errno == EEXIST)
            lock_trace("LOCK: Error linking to lock file {%s=%s} {%s}", uniq.c_str(), lockp.c_str(),
                       strerror(errno));
        else
            lock_report("LOCK: Error linking to lock file {%s=%s} {%s}", uniq.c_str(), lockp.c_str(),
                        strerror(errno));
        // Some network file systems report an error for a link that was made:
        // the checks below decide.
    }
    struct stat su, sl;
    if (stat(uniq.c_str(), &su) != 0) {
        lock_report("LOCK: Failed to create uid file {%s}.", uniq.c_str());
        return fail(LOCK_UID_FAIL);
    }
    if (su.st_nlink != 2) {
        if (su.st_nlink != 1)
            lock_report("LOCK: Detected %d links, on {%s} {%s}.", static_cast<int>(su.st_nlink),
                        uniq.c_str(), lockp.c_str());
        return fail(0);
    }
    if (stat(lockp.c_str(), &sl) != 0) {
        lock_report("LOCK: Failed to generate Link file {%s} {%s}.", uniq.c_str(), lockp.c_str());
        return fail(0);
    }
    if (sl.st_ino != su.st_ino) {
        lock_report("LOCK: Error linked to incorrect file {%s=%s}", uniq.c_str(), lockp.c_str());
        return fail(0);
    }
    char line[300] = {0};
    if (FILE* f = fopen(lockp.c_str(), "r")) {
        if (!fgets(line, sizeof line, f)) line[0] = '\0';
        fclose(f);
    }
    int pid = strncmp(line, "PID=", 4) == 0 ? atoi(line + 4) : 0;
    if (pid != static_cast<int>(getpid())) {
        lock_report("LOCK: process %d has this locked not me.{%s=%s}", pid, uniq.c_str(), lockp.c_str());
        return fail(0);
    }
    add_lock(base, -1, su.st_ino, uniq);
    lock_trace("LOCK: File locked {%s} (wait 1 m-second)", lockp.c_str());
    sleep_ms(1);
    return LOCK_GOT;
}

int mylock_build(const std::string& base, const char* data, int old) {
    file_lock.wild_file = base.substr(0, 300) + "_*";
    return file_lock.nfs_server ? build_link(base, data, old) : build_excl(base, data, old);
}

}  // namespace

void mylock_init(const char* lock_id, int nfs, int force_wait, lock_msg_fn emsg, lock_msg_fn dmsg) {
    std::string lid = lock_id ? std::string(lock_id).substr(0, 30) : "";
    std::string id = std::to_string(getpid());
    if (!lid.empty()) id += "_" + lid;
    if (size_t c = id.find(':'); c != std::string::npos) id.resize(c);
    for (char& ch : id)
        if (ch == '.') ch = '_';
    if (id.size() > 40) id.resize(40);
    file_lock.id = id;
    file_lock.nfs_server = nfs ? 1 : 0;
    file_lock.force_wait = force_wait > 0 ? force_wait : 0;
    file_lock.emsg = emsg;
    file_lock.dmsg = dmsg;
    if (!file_lock.init) {
        file_lock.files.clear();
        file_lock.num_files = 0;
    }
    file_lock.init = 1;
    if (nfs)
        lock_trace(force_wait > 0 ? "LOCK: Setup (NFS Server) (Forced)" : "LOCK: Setup (NFS Server)");
    else
        lock_trace(force_wait > 0 ? "LOCK: Setup (STD Server) (Forced*)" : "LOCK: Setup (STD Server)");
}

int mylock_have(const char* base) {
    if (!file_lock.init || !base) return 0;
    for (size_t i = 0; i < file_lock.files.size(); ++i)
        if (file_lock.files[i].file == base) return static_cast<int>(i) + 1;
    return 0;
}

int mylock_get(const char* base, const char* data, int wait_seconds, int old_seconds, int no_wait,
               int* out_count) {
    if (!file_lock.init || !base) return 0;
    if (int i = mylock_have(base)) return file_lock.files[i - 1].expires == -1 ? LOCK_HAVE : LOCK_HAVE_RELEASED;
    int tries = wait_seconds > 0 ? wait_seconds * 10 : 0;
    lock_trace("Retry %d times", tries);
    int made = 0;
    for (;;) {
        int r = mylock_build(base, data, old_seconds);
        ++made;
        if (out_count) *out_count = made;
        if (r == LOCK_GOT) {
            lock_trace("LOCK: Got lock on {%s}", base);
            return LOCK_GOT;
        }
        if (r == LOCK_UID_FAIL || r == LOCK_STALE_FAIL) return r;
        if (r == LOCK_NO_DIR) {
            lock_report("LOCK: Directory does not exists. (New User?) {%s}", base);
            return LOCK_NO_DIR;
        }
        sleep_ms(100);
        if (tries <= 0) break;
        --tries;
    }
    if (no_wait) {
        // Break the lock: whoever holds it has had the whole wait.
        std::string lockp = std::string(base) + "_lock";
        unlink(lockp.c_str());
        if (mylock_build(base, data, old_seconds) == LOCK_GOT) return LOCK_FORCED;
    }
    lock_report("LOCK: Failed in getting lock on {%s}", base);
    return LOCK_BUSY;
}

void mylock_kill(qplock& lock) {
    std::string lockp = lock.file + "_lock";
    lock_trace("LOCK: Removal of Lock {%s}", lockp.c_str());
    ino_t ino = 0;
    bool known = false;
    for (auto& s : sig_slots)
        if (s.used && lockp == s.lock_path) {
            ino = s.ino;
            known = true;
        }
    sig_slot_drop(lockp);
    if (!known) {
        // Already dropped by mylock_release_now (its descriptor closed there).
        lock.handle = -1;
        return;
    }
    if (lock.handle >= 0) {
        close(lock.handle);
        lock.handle = -1;
    }
    bool ok = true;
    if (file_lock.nfs_server) {
        std::string uniq = lock.file + "_" + file_lock.id;
        if (unlink(uniq.c_str()) != 0 && errno != ENOENT)
            lock_report("LOCK: Error removing unique file '%s', %s", uniq.c_str(), strerror(errno));
        if (still_ours(lockp.c_str(), ino)) ok = unlink(lockp.c_str()) == 0 || errno == ENOENT;
    } else if (still_ours(lockp.c_str(), ino)) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) sleep_ms(1000);
            ok = unlink(lockp.c_str()) == 0 || errno == ENOENT;
            if (ok) break;
        }
    }
    if (!ok) lock_report("LOCK: Error removing link '%s', %s", lockp.c_str(), strerror(errno));
}

int mylock_free(const char* base) {
    if (!file_lock.init) return 0;
    int i = mylock_have(base);
    if (!i) {
        lock_trace("LOCK: lock for {%s} does not exist.", base ? base : "");
        mylock_idle();
        return 0;
    }
    qplock& l = file_lock.files[i - 1];
    l.expires = static_cast<long>(time(nullptr)) + file_lock.force_wait;
    lock_trace("LOCK: Lock for (%d) {%s} expires in %d secs {%ld}", i, base, file_lock.force_wait, l.expires);
    mylock_idle();
    return 1;
}

void mylock_idle() {
    if (!file_lock.init) return;
    long now = static_cast<long>(time(nullptr));
    for (size_t i = 0; i < file_lock.files.size();) {
        qplock& l = file_lock.files[i];
        if (l.expires != -1 && l.expires <= now) {
            lock_trace("LOCK: (%d){%s} Lock expired after %d secs", static_cast<int>(i), l.file.c_str(),
                       file_lock.force_wait);
            mylock_kill(l);
            file_lock.files.erase(file_lock.files.begin() + static_cast<long>(i));
            continue;
        }
        lock_trace("LOCK: (%d){%s} Lock not expired yet (%ld secs)", static_cast<int>(i), l.file.c_str(),
                   l.expires == -1 ? -1L : l.expires - now);
        ++i;
    }
    file_lock.num_files = static_cast<int>(file_lock.files.size());
    lock_trace("LOCK: Finish Idle");
}

void mylock_clear() {
    if (!file_lock.init) return;
    if (file_lock.force_wait > 0) {
        lock_trace("Clearing locking (Force Wait)");
        // Bounded: every lock is freed with an expiry of at most force_wait.
        for (int s = 0; !file_lock.files.empty() && s <= file_lock.force_wait + 2; ++s) {
            sleep_ms(1000);
            mylock_idle();
        }
    } else {
        lock_trace("Clearing locking");
    }
    for (auto& l : file_lock.files) mylock_kill(l);
    file_lock.files.clear();
    file_lock.num_files = 0;
}

int mylock_remove(const char* file) {
    if (!file_lock.init || !file) return 0;
    std::string f = file;
    if (file_lock.nfs_server) {
        const std::string& id = file_lock.id;
        if (f.size() <= id.size() + 1 || f.compare(f.size() - id.size(), id.size(), id) != 0 ||
            f[f.size() - id.size() - 1] != '_')
            return 0;
        std::string lockp = f.substr(0, f.size() - id.size()) + "lock";
        lock_trace("LOCK: Force Removal {%s} {%s}", f.c_str(), lockp.c_str());
        unlink(f.c_str());
        unlink(lockp.c_str());
        return 1;
    }
    if (f.find("_lock") != std::string::npos) return 0;
    lock_trace("LOCK: Force Removal {%s} {_lock}", f.c_str());
    return unlink(f.c_str()) == 0 ? 1 : 0;
}

std::string mylock_uid() { return file_lock.nfs_server ? file_lock.id : std::string("_lock"); }

int clear_file(const char* path) {
    if (!path) return 0;
    for (int i = 0; i < 3; ++i) {
        if (unlink(path) == 0 || errno == ENOENT) return 1;
        sleep_ms(100);
    }
    return 0;
}

void mylock_release_now() {
    for (auto& s : sig_slots) {
        if (!s.used) continue;
        s.used = 0;
        if (s.fd >= 0) close(s.fd);
        if (s.uniq_path[0]) unlink(s.uniq_path);
        if (still_ours(s.lock_path, s.ino)) unlink(s.lock_path);
    }
}
