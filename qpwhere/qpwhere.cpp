// qpwhere: prints where a user's directory lies in the work area, relative
// to its root, for an administrator looking for a user's files by hand.
// It uses the very routine the CGI program uses for the name-hashing method.
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/nhash.h"

int main(int argc, char** argv) {
    std::string name;
    if (argc > 1) {
        name = argv[1];
    } else {
        fputs("Enter username: ", stdout);
        fflush(stdout);
        char line[512];
        if (fgets(line, sizeof line, stdin)) name = line;
        while (!name.empty() && strchr(" \t\r\n", name.back())) name.pop_back();
    }
    std::string path = nhash_relpath(name);
    fwrite(path.data(), 1, path.size(), stdout);
    return 0;
}
