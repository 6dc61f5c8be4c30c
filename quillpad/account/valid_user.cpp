// Allowed users: a wildcard list in the settings or a file of names.
#include "quillpad/account/valid_user.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/nlib.h"
#include "lib/wild.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/template/tpl.h"

// An empty setting allows everyone. A plain setting is a wildcard list matched against the name as
// given. "@file" reads file_tpl(file). A read error other than a missing file allows the user, but
// a missing file refuses.
int valid_user(const char* user) {
    const char* setting = wm_ini_get(I_VALID_USER);
    std::string name = user ? user : "";
    if (!*setting) return 1;
    if (*setting != '@') return list_match(setting, name) ? 1 : 0;
    std::string path = file_tpl(setting + 1);
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        if (errno != ENOENT) {
            emsg_do(1, ("Error reading valid_address list " + path + " so allowing user " + name).c_str());
            return 1;
        }
        imsg("Can't open valid_address list {%s}\n", path.c_str());
        return 0;
    }
    // The first word of each line must equal the lowercased name, so "bob x" matches "Bob". An
    // empty name never matches.
    strlwr(name);
    char line[1024];
    int ok = 0;
    while (!ok && fgets(line, sizeof line, f)) {
        size_t n = strcspn(line, " \t\r\n");
        if (n == name.size() && n > 0 && strncmp(line, name.c_str(), n) == 0) ok = 1;
    }
    fclose(f);
    return ok;
}
