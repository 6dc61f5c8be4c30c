// The CGI entry point. (Starter version: version switches only.)
#include <cstdio>
#include <cstring>

#include "quillpad/request/state.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-version") == 0) {
            printf("Version: %s v%s \n", QP_PRODUCT, QP_VERSION);
            return 0;
        }
        if (strcmp(argv[i], "-build") == 0) {
            printf("Version: %.200s v%.200s (build %.200s)\n", QP_PRODUCT, QP_VERSION, QP_BUILD);
            return 0;
        }
    }
    return 0;
}
