// Log-only lines of the account code (never shown on the page).
#pragma once

#include <cstdarg>
#include <cstdio>

#include "quillpad/config/log.h"

// Level 3 of emsg_do: written to the log, not to the page.
inline void acct_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void acct_log(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    emsg_do(3, buf);
}
