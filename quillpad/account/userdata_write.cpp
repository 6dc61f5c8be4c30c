// Writing "user.dat": a new file named with the process id, then the old
// file removed and the new one renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "quillpad/account/account_log.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdata_hooks.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"

// An optional hook, null unless set elsewhere; it runs after the old data file is removed and
// before the new file takes its name.
void (*user_write_after_remove)() = nullptr;

namespace {

void pause_ms(int ms) {
    struct timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// A file made owner-only whatever the umask, closed on every path.
struct OutFile {
    int fd = -1;
    ~OutFile() {
        if (fd >= 0) ::close(fd);
    }
    bool open_new(const std::string& path) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The mode passed to open applies only when the file is created and is reduced by the
        // umask, so fchmod sets 0600 on an existing file too.
        if (fd >= 0) fchmod(fd, 0600);
        return fd >= 0;
    }
    bool write_all(const std::string& s) {
        size_t done = 0;
        // write may store less than asked, so the rest is written in a loop; EINTR is retried, and
        // a zero return counts as failure so the loop can't run forever.
        while (done < s.size()) {
            ssize_t n = ::write(fd, s.data() + done, s.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // close can report an error for data already written, so the caller treats a failed close as a
    // failed write.
    bool close() {
        int r = ::close(fd);
        fd = -1;
        return r == 0;
    }
};

}  // namespace

void user_write() {
    if (log_topic("user_rw"))
        acct_log("user_write: c=%d  ro=%d %s", g.ui_changed ? 1 : 0, ulock.read_only ? 1 : 0, xu.xuser.c_str());
    if (!g.ui_changed) return;
    if (ulock.read_only) {
        acct_log("++ cmd=%s user_write called with changed true and read_only true", g.gcmd.c_str());
        return;
    }
    // Without a first POP host, or without folders, the data is taken as incomplete, and the file
    // on disk is kept.
    if (xu.xpop_name[0].empty()) {
        emsg("E33: No pop host data so user.dat write aborted\n");
        return;
    }
    if (xu.nxfld <= 0 && !ini_true(I_NO_TRASH)) {
        emsg("No folder information so user.dat write aborted for %s\n", xu.xuser.c_str());
        return;
    }
    udir.current_login = xu.xuser;
    const std::string new_path = user_file_new(xu.xuser);
    OutFile out;
    // ENOENT means the user's directory is missing; it is created and the open is tried once more.
    if (!out.open_new(new_path) && errno == ENOENT) {
        create_dir(new_path);
        out.open_new(new_path);
    }
    if (out.fd < 0) {
        f_error("User_write: Cannot wopen (%s) (%s)", new_path.c_str(), strerror(errno));
        return;
    }
    std::string text;
    for (const std::string& l : user_lines()) {
        text += l;
        text += '\n';
    }
    // On a failed write or close, the partial new file is removed and the old file stays in place.
    if (!out.write_all(text)) {
        int e = errno;
        out.close();
        unlink(new_path.c_str());
        f_error("user_write failed for %s Error=%s", xu.xuser.c_str(), strerror(e));
        return;
    }
    if (!out.close()) {
        unlink(new_path.c_str());
        f_error("Unable to close user data file %s\n", new_path.c_str());
        return;
    }
    // From here the new file holds the data, so the request is no longer marked changed even if
    // the rename below fails.
    g.ui_changed = false;

    // Deletes the file that was read, with up to nine tries 200 ms apart; ENOENT counts as done. A
    // read_file equal to new_path, as after an earlier no_rename write in this process, is the
    // file just written and is kept.
    if (!xu.read_file.empty() && xu.read_file != new_path) {
        for (int t = 0; t < 9; ++t) {
            if (unlink(xu.read_file.c_str()) == 0 || errno == ENOENT) break;
            acct_log("Unable to remove old user data file %d %s\n", t, strerror(errno));
            pause_ms(200);
        }
    }
    if (user_write_after_remove) user_write_after_remove();
    // With no_rename, the new file keeps its own name, and the next read finds it through
    // newest_temp.
    if (ini_true(I_NO_RENAME)) {
        xu.read_file = new_path;
        return;
    }
    const std::string data_path = user_file(xu.xuser);
    // A failing rename removes user.dat and retries, up to five times 100 ms apart; the reader's
    // open retries cover the moment user.dat is absent. If every try fails, read_file is left
    // unchanged.
    for (int t = 0; t < 5; ++t) {
        if (rename(new_path.c_str(), data_path.c_str()) == 0) {
            xu.read_file = data_path;
            return;
        }
        acct_log("rename of user file %s failed", new_path.c_str());
        unlink(data_path.c_str());
        pause_ms(100);
    }
    acct_log("Failed to rename %s to %s", new_path.c_str(), data_path.c_str());
}
