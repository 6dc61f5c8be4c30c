// Session secrets from the operating system's random source.
#include "quillpad/account/session_secret.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Null unless a test sets it. Only session_secret consults it; random_hex always reads os_random.
SessionRandomSource test_source = nullptr;

bool os_random(void* buf, unsigned len) {
    auto* p = static_cast<unsigned char*>(buf);
    unsigned got = 0;
    // getrandom may return fewer bytes than asked. The loop asks for the rest and retries on
    // EINTR. Any other failure or a zero return leaves the missing tail to /dev/urandom.
    while (got < len) {
        ssize_t n = getrandom(p + got, len - got, 0);
        if (n > 0) {
            got += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (got == len) return true;
    // Kernels without getrandom(2): the device gives the same bytes.
    FILE* f = fopen("/dev/urandom", "rb");
    if (!f) return false;
    // Reads only the bytes still missing, keeping those getrandom already gave.
    size_t n = fread(p + got, 1, len - got, f);
    fclose(f);
    return n == len - got;
}

}  // namespace

void session_secret_source(SessionRandomSource src) { test_source = src; }

bool session_secret(int64_t& out) {
    for (int tries = 0; tries < 8; tries++) {
        uint64_t v = 0;
        bool ok = test_source ? test_source(&v, sizeof v) : os_random(&v, sizeof v);
        if (!ok) return false;
        // Keeps the low 62 bits: an all-ones draw becomes 2^62-1, below SESSION_SECRET_LIMIT. A
        // zero is redrawn, and after 8 zero draws the call gives up with false.
        v &= (uint64_t{1} << 62) - 1;
        if (v != 0) {
            out = static_cast<int64_t>(v);
            return true;
        }
    }
    return false;
}

bool random_hex(unsigned bytes, std::string& out) {
    out.clear();
    // The limit of 256 matches the stack buffer; zero bytes is refused rather than giving an empty
    // string.
    if (bytes == 0 || bytes > 256) return false;
    unsigned char buf[256];
    if (!os_random(buf, bytes)) return false;
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < bytes; i++) {
        out += digits[buf[i] >> 4];
        out += digits[buf[i] & 15];
    }
    return true;
}
