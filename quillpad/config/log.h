// Log file, user-visible errors and the page output routine.
#pragma once

#include <string>
#include <string_view>

struct LogState {
    std::string log_file = "velo.log";
    bool dodebug = false;
    bool pre_ini = true;         // settings not read yet: lines go to startup_buf
    std::string startup_buf;     // held log lines, flushed at 9000 bytes or after start-up
    std::string etext;           // recorded user-visible error text, at most 511 characters
    long gsent = 0;              // bytes written to the page so far
    bool error_do_used = false;  // error_do honoured once per request
    bool page_shown = false;     // a template page has been shown
};
extern LogState qlog;

void emsg_do(int level, const char* text);
void emsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void filemsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void imsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void dmsg(...) {}
void f_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void f_error_set();
const char* f_error_text();
int f_error_do();
void emsg_reset();
void log_stats(const char* user, const char* address, int count1, long count2, const char* text);
std::string mmmdd();

// Page output: every page byte goes through here.
void gprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Write bytes as they are (no formatting), counted like gprintf.
void gwrite(std::string_view text);
// True when the `log` setting names this topic ("query", "form", "lock", ...).
bool log_topic(const char* word);
