/*
 * Writes the new contents to a temporary file and renames it over the target only after every
 * write and the close succeeded. Any failure leaves the old file untouched and keeps the errno of
 * the first failing step.
 */
#include "lib/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int file_replace(const std::string& path, const std::string& tmp_path, std::string_view data) {
    int fd = open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    const char* p = data.data();
    size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The write's errno is saved here, because close and remove below may overwrite it before the
    // caller reads it.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(tmp_path.c_str(), path.c_str()) == 0) return 1;
    if (ok) saved = errno;
    remove(tmp_path.c_str());
    errno = saved;
    return 0;
}
