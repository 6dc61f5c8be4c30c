// How the support library reports problems. The library is linked by both
// programs, so it cannot call the CGI program's logging itself: the program
// plugs its reporter and translator in here at start-up. Unset hooks mean
// reports are dropped and texts stay in English.
#pragma once

struct LibHooks {
    void (*report)(int level, const char* text) = nullptr;  // level 0 = error
    const char* (*translate)(const char* english) = nullptr;
};
extern LibHooks libhooks;

// Formats a message and hands it to the reporter, if any.
void lib_report(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The translation of an English text, or the text itself.
const char* lib_translate(const char* english);
