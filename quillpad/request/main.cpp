// The CGI entry point: one process serves one request.
#include <cstdio>

#include "quillpad/request/state.h"

int main(int argc, char** argv) {
    // A page goes out in one or a few writes instead of one per 4 KB (the
    // dispatcher flushes before releasing the user's lock).
    // (glibc ignores the size unless it is given the buffer.)
    static char page_buf[1 << 16];
    setvbuf(stdout, page_buf, _IOFBF, sizeof page_buf);
    return request_main(argc, argv);
}
