// Opening, reading and recovering index files.
#include "quillpad/folder/index_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/index.h"

bool IdxFile::close() {
    if (!f_) return true;
    bool ok = fclose(f_) == 0;
    f_ = nullptr;
    return ok;
}

FILE* idx_open_write(const std::string& path, int flags) {
    // Appenders read the last byte back, so they open for reading too.
    int access = (flags & O_APPEND) ? O_RDWR : O_WRONLY;
    int fd = open(path.c_str(), flags | access | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        create_dir(path);
        fd = open(path.c_str(), flags | access | O_CLOEXEC, 0600);
    }
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, (flags & O_APPEND) ? "a" : "w");
    if (!f) {
        int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

// "index<pid>.tmp" -> pid, or 0 for any other name.
static long tmp_pid(const char* name) {
    if (strncmp(name, "index", 5) != 0) return 0;
    const char* p = name + 5;
    long pid = 0;
    if (*p < '0' || *p > '9') return 0;
    while (*p >= '0' && *p <= '9') {
        pid = pid * 10 + (*p - '0');
        if (pid > 1L << 40) return 0;
        p++;
    }
    return strcmp(p, ".tmp") == 0 ? pid : 0;
}

static bool pid_alive(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct FolderScan {
    std::string best_tmp;      // newest temporary index of this or a dead process
    bool live_writer = false;  // another running process has a temporary index
    bool has_messages = false; // the folder holds "m_*.dat" files
};

static bool is_message_name(const char* name) {
    size_t len = strlen(name);
    return (name[0] == 'm' || name[0] == 'M') && name[1] == '_' && len > 6 &&
           strcmp(name + len - 4, ".dat") == 0;
}

static FolderScan scan_folder(int n) {
    FolderScan scan;
    std::string dir = fld_file(n, "");
    DIR* d = opendir(dir.c_str());
    if (!d) return scan;
    time_t best_time = 0;
    long self = getpid();
    while (struct dirent* e = readdir(d)) {
        if (is_message_name(e->d_name)) {
            scan.has_messages = true;
            continue;
        }
        long pid = tmp_pid(e->d_name);
        if (!pid) continue;
        if (pid != self && pid_alive(pid)) {
            scan.live_writer = true;
            continue;
        }
        struct stat st;
        std::string path = dir + e->d_name;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (scan.best_tmp.empty() || st.st_mtime >= best_time) {
            scan.best_tmp = path;
            best_time = st.st_mtime;
        }
    }
    closedir(d);
    return scan;
}

static FILE* open_index(const std::string& path) { return fopen(path.c_str(), "re"); }

static void report_open_error(int n, const std::string& path, int err, bool stats) {
    if (stats)
        f_error("Error %d reading index for folder %s", err, path.c_str());
    else
        f_error("Error %d reading index for folder %s:%s", err, path.c_str(), strerror(err));
}

FILE* idx_open_read(int n, bool allow_rebuild, bool* empty_ok, bool stats) {
    *empty_ok = false;
    std::string path = fld_file(n, "index.dat");
    FILE* f = open_index(path);
    if (f) return f;
    if (errno != ENOENT) {
        report_open_error(n, path, errno, stats);
        return nullptr;
    }

    FolderScan scan = scan_folder(n);
    // Another process is between writing its temporary index and renaming
    // it: give it a moment.
    for (int i = 0; i < 10 && scan.live_writer && scan.best_tmp.empty(); i++) {
        usleep(100000);
        if ((f = open_index(path))) return f;
        scan = scan_folder(n);
    }
    // A rewrite that was cut short left its complete temporary file: finish
    // the rename, so that later appends go to the full index.
    if (!scan.best_tmp.empty()) {
        imsg("Recovering index %s from %s\n", path.c_str(), scan.best_tmp.c_str());
        if (rename(scan.best_tmp.c_str(), path.c_str()) == 0) {
            if ((f = open_index(path))) return f;
        } else if ((f = open_index(scan.best_tmp))) {
            return f;
        }
    }
    if ((f = open_index(path))) return f;

    create_dir(path);
    if (allow_rebuild && scan.has_messages) {
        imsg("No index but some messages %s so rebuilding", path.c_str());
        if (fld_hooks.rebuild && !fldst.in_rebuild) {
            fldst.in_rebuild = true;
            long got = fld_hooks.rebuild(n);
            fldst.in_rebuild = false;
            if (got >= 0 && (f = open_index(path))) return f;
        }
        imsg("Rebuild index failed for %s", path.c_str());
        // No empty index over the message files: the next request tries again.
        *empty_ok = true;
        return nullptr;
    }

    FILE* w = idx_open_write(path, O_CREAT | O_APPEND);
    if (!w) {
        report_open_error(n, path, errno, stats);
        return nullptr;
    }
    fclose(w);
    *empty_ok = true;
    return nullptr;
}
