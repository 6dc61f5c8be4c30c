// The user's current session code, kept beside the user data in
// "session.dat" (0600), rewritten through a temporary file and a rename.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quillpad/account/session.h"
#include "quillpad/account/session_secret.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/request/state.h"

// Missing file gives 0. For repeated keys the last line wins. sess.form_key is set on every read:
// to the stored key only when both values are positive, else 0.
int64_t session_code_read() {
    std::string path = user_fname("session.dat");
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[128];
    int64_t code = 0;
    int64_t key = 0;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "scode ", 6) == 0) code = strtoll(line + 6, nullptr, 10);
        else if (strncmp(line, "fkey ", 5) == 0) key = strtoll(line + 5, nullptr, 10);
    }
    fclose(f);
    sess.form_key = code > 0 && key > 0 ? key : 0;
    return code > 0 ? code : 0;
}

int session_code_write(int64_t code) {
    std::string path = user_fname("session.dat");
    // The process id keeps concurrent requests from sharing one temporary file. The rename then
    // replaces session.dat in one step within the same directory.
    std::string tmp = user_fname("session_" + std::to_string(getpid()) + ".new");
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // ENOENT means the user directory is not there yet. It is created and the open retried once.
    if (fd < 0 && errno == ENOENT) {
        create_dir(user_dir(udir.current_login) + "/");
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (fd < 0) {
        emsg("Cannot write session code %s %s", tmp.c_str(), strerror(errno));
        return 0;
    }
    int64_t key = 0;
    // A zero code (no session) stores key 0 without drawing a secret. On failure the temporary
    // file is removed and session.dat stays as it was.
    if (code != 0 && !session_secret(key)) {
        close(fd);
        remove(tmp.c_str());
        emsg("No random source for the form key");
        return 0;
    }
    char buf[96];
    int n = snprintf(buf, sizeof buf, "scode %" PRId64 "\nfkey %" PRId64 "\n", code, key);
    bool ok = write(fd, buf, static_cast<size_t>(n)) == n;
    // close is checked too, since a write error may only show there.
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        emsg("Cannot write session code %s %s", path.c_str(), strerror(errno));
        remove(tmp.c_str());
        return 0;
    }
    // The in-memory form key changes only after the new file has been renamed into place.
    sess.form_key = key;
    return 1;
}
