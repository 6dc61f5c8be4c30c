// The CGI entry point: one process serves one request.
#include <unistd.h>

#include <cstdio>

#include "quillpad/request/state.h"

int main(int argc, char** argv) {
    // A page goes out in one or a few writes instead of one per 4 KB (the
    // dispatcher flushes before releasing the user's lock). glibc ignores
    // the size unless it is given the buffer.
    static char page_buf[1 << 16];
    setvbuf(stdout, page_buf, _IOFBF, sizeof page_buf);
    int rc = request_main(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    return rc;  // the leak check runs at exit
#else
    // The process ends here: flush what is buffered and leave without
    // destroying the globals, whose destructors would only free memory
    // (a 10,000-message folder index, record by record).
    fflush(nullptr);
    _exit(rc);
#endif
}
