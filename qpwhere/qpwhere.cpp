// qpwhere: prints where a user's directory lies in the work area, for an
// administrator looking for a user's files by hand. It uses the very
// routines the CGI program uses: with the site's settings file (-ini) the
// site's naming and work-area ranges and the full path, without it the
// name-hashing method relative to the work area's root.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/nhash.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"

namespace {

const char* const kUsage =
    "Usage: qpwhere [-ini FILE] [LOGIN]\n"
    "Prints the directory of a user's files in Quillpad's work area.\n"
    "LOGIN is the login name, user@pophost (asked for when not given).\n"
    "  -ini FILE  the site's settings file: follow its hash_method, hash_num,\n"
    "             work ranges and original_pophost, and print the full path;\n"
    "             a LOGIN without \"@\" gets the site's pophost\n"
    "  --help     this text\n"
    "Without -ini the path is relative to the work area and made with name\n"
    "hashing (hash_method nhash).\n";

std::string ask_name() {
    fputs("Enter username: ", stdout);
    fflush(stdout);
    char line[512];
    std::string name;
    if (fgets(line, sizeof line, stdin)) name = line;
    while (!name.empty() && strchr(" \t\r\n", name.back())) name.pop_back();
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const char* ini_path = nullptr;
    const char* login = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "-ini") == 0) {
            if (i + 1 >= argc) {
                fputs(kUsage, stderr);
                return 2;
            }
            ini_path = argv[++i];
        } else if (!login) {
            login = argv[i];
        } else {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    if (ini_path) {
        ini_clear();
        if (!ini_read_file(ini_path)) {
            fprintf(stderr, "qpwhere: cannot read %s: %s\n", ini_path, strerror(errno));
            return 1;
        }
        ini_fill_defaults();
    }
    std::string name = login ? login : ask_name();
    std::string path;
    if (ini_path) {
        if (!name.empty() && name.find('@') == std::string::npos) name += std::string("@") + wm_ini_get(I_POPHOST);
        path = user_dir(name);
    } else {
        path = nhash_relpath(name);
        fputs("qpwhere: name hashing (hash_method nhash), relative to the work area; "
              "-ini FILE follows a site's own settings\n",
              stderr);
    }
    fwrite(path.data(), 1, path.size(), stdout);
    fputc('\n', stdout);
    return 0;
}
