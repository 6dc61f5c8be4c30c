/*
 * Forwards library reports and texts to whatever hooks the program set, and does nothing extra
 * when none are set.
 */
#include "lib/lib_hooks.h"

#include <cstdarg>
#include <cstdio>

LibHooks libhooks;

void lib_report(int level, const char* fmt, ...) {
    if (!libhooks.report) return;
    // vsnprintf cuts longer messages to 511 bytes and always terminates them.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    libhooks.report(level, text);
}

const char* lib_translate(const char* english) {
    if (!libhooks.translate || !english) return english;
    const char* t = libhooks.translate(english);
    return t ? t : english;
}
