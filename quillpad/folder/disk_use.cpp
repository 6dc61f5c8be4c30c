// The user's disk-use counter: message files copied in add their size,
// removed files subtract theirs, and a recount adds up the files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/state.h"

static long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string fld_msg_path(int folder, int id) { return fld_file(folder, "m_" + std::to_string(id) + ".dat"); }

// Bytes of the message files ("m_<n>.dat") in folder n's directory.
static long long folder_file_bytes(int n) {
    std::string index = fld_file(n, "index.dat");
    std::string dir = index.substr(0, index.size() - 9);
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    long long bytes = 0;
    while (const dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() < 7 || name.substr(0, 2) != "m_" || name.substr(name.size() - 4) != ".dat") continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) bytes += st.st_size;
    }
    closedir(d);
    return bytes;
}

void recalc_diskuse() {
    // The files themselves, not the sizes the indexes record: a placeholder
    // counts its own size, and the held folder counts too.
    long long bytes = folder_file_bytes(-1);
    for (int n = 0; n < xu.nxfld && n < MAX_FLD; n++)
        if (!xu.xfld_name[static_cast<size_t>(n)].empty()) bytes += folder_file_bytes(n);
    xu.xdiskuse = static_cast<long>(bytes);
    g.ui_changed = true;
}

void diskuse_sub(long bytes) {
    xu.xdiskuse -= bytes;
    g.ui_changed = true;
    if (xu.xdiskuse < 0) {
        // The count went wrong somewhere: put it right, without troubling
        // the user's page with it.
        tmsg("Error: Diskuse negative recalculated");
        recalc_diskuse();
    }
}

int myremove(const std::string& path) {
    long size = file_size(path);
    imsg("Diskuse %ld - %ld removed %s", xu.xdiskuse, size, path.c_str());
    if (remove(path.c_str()) != 0) return 0;
    diskuse_sub(size);
    return 1;
}

int lib_copy_file(const std::string& src, const std::string& dst) {
    long size = file_size(src);
    FILE* in = fopen(src.c_str(), "rb");
    if (!in) {
        f_error("Cannot open/read (%s %s)  ", src.c_str(), strerror(errno));
        return 0;
    }
    // Written beside its name and renamed into place: the name only ever
    // holds a whole copy, also when the request dies in the middle.
    const std::string part = dst + ".part";
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; attempt++) {
        fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT && attempt == 0) create_dir(dst);  // makes the parents
    }
    if (fd < 0) {
        f_error("Cannot write/create (%s) %s", dst.c_str(), strerror(errno));
        fclose(in);
        return 0;
    }
    char buf[7000];
    bool ok = true;
    size_t got;
    while (ok && (got = fread(buf, 1, sizeof buf, in)) > 0) {
        size_t off = 0;
        while (off < got) {
            ssize_t w = write(fd, buf + off, got - off);
            if (w <= 0) {
                if (w < 0 && errno == EINTR) continue;
                ok = false;
                break;
            }
            off += static_cast<size_t>(w);
        }
    }
    if (ferror(in)) ok = false;
    fclose(in);
    if (close(fd) != 0) ok = false;
    if (ok && rename(part.c_str(), dst.c_str()) != 0) ok = false;
    if (!ok) {
        f_error("Cannot write/create (%s) %s", dst.c_str(), strerror(errno));
        remove(part.c_str());  // a short copy is no copy
        return 0;
    }
    imsg("Diskuse %ld + %ld copy", xu.xdiskuse, size);
    xu.xdiskuse += size;
    g.ui_changed = true;
    return 1;
}
