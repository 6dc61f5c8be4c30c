// The owner record of a user directory.
#include "quillpad/account/user_owner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"

namespace {

// The read buffer is kOwnerMax + 2, so a name of full length plus its newline fits in one fgets.
constexpr size_t kOwnerMax = 511;

// The owner file's line, or empty when there is none.
std::string owner_file_text() {
    FILE* f = fopen(user_fname(OWNER_FILE).c_str(), "r");
    if (!f) return {};
    char buf[kOwnerMax + 2] = {};
    // Only the first line counts; a trailing CR/LF is stripped so the comparison sees the bare
    // name.
    std::string line = fgets(buf, sizeof buf, f) ? buf : "";
    fclose(f);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

std::string owner_recorded() {
    std::string owner = owner_file_text();
    if (!owner.empty()) return owner;
    // Made before owners were recorded: the account the user data was
    // written for, never whoever signs in first.
    if (xu.is_new || xu.xpop_user[0].empty() || xu.xpop_name[0].empty()) return {};
    // The fallback builds "user@host" from POP slot 0 and passes it through the same directory
    // naming as the login.
    return login_dir_name(xu.xpop_user[0] + "@" + xu.xpop_name[0]);
}

bool owner_matches(std::string_view login) {
    std::string owner = owner_recorded();
    // No recorded owner lets any login in. Both sides go through login_dir_name, so they compare
    // in the same naming.
    if (owner.empty() || owner == login_dir_name(login)) return true;
    emsg_do(LOG_TOPIC, ("Refused login " + std::string(login) + ": the directory belongs to " + owner).c_str());
    return false;
}

int owner_record(std::string_view login) {
    // An existing owner file is never replaced: this returns 1 even when the file names a
    // different login.
    if (!owner_file_text().empty()) return 1;
    std::string name = login_dir_name(login);
    // An empty name, one over kOwnerMax, or one with a line break (which would make a second line)
    // is refused with 0.
    if (name.empty() || name.size() > kOwnerMax || name.find_first_of("\r\n") != std::string::npos) return 0;
    std::string path = user_fname(OWNER_FILE);
    std::string tmp = user_fname("owner_" + std::to_string(static_cast<long>(getpid())) + ".tmp");
    // O_NOFOLLOW makes the open fail when the temporary path is a symbolic link.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        imsg("Cannot record the owner in %s", tmp.c_str());
        return 0;
    }
    name += '\n';
    bool ok = write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
    ok = close(fd) == 0 && ok;
    // Write, close and rename must all succeed, or the temporary file is unlinked and no owner is
    // recorded.
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        imsg("Cannot record the owner in %s", path.c_str());
        return 0;
    }
    return 1;
}
