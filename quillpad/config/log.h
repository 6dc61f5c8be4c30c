// Log file, user-visible errors and the page output routine.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct LogState {
    std::string log_file = "velo.log";
    bool dodebug = false;
    bool pre_ini = true;         // settings not read yet: lines go to startup_buf
    std::string startup_buf;     // held log lines, flushed at 9000 bytes or after start-up
    bool startup_has_error = false;  // startup_buf holds an error line (page error or always-logged)
    std::string etext;           // recorded user-visible error text, at most 511 characters
    long gsent = 0;              // bytes written to the page so far
    bool error_do_used = false;  // error_do honoured once per request
    bool page_shown = false;     // a template page has been shown
    // Writes an error (level 0) into the page; put in place at start-up by
    // the page code (page_error_install). Unset: errors go to the log only.
    void (*show_error)(const char* text) = nullptr;
};
extern LogState qlog;

// Level 0: page (through qlog.show_error) and log; 1 and 2: log only, when debugging or before the
// settings are read; LOG_TOPIC: log only, always (traces a site switched on
// with a word of the `log` setting).
inline constexpr int LOG_TOPIC = 3;
void emsg_do(int level, const char* text);
void emsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void filemsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void imsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A trace line of a `log` topic: written to the log, never to the page.
void tmsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// An error for the site's administrator: always written to the log, never to
// the page (used where a page or its header may be under way).
void lmsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Messages of child commands (template directives, footers) go to the log:
// errors always, information when debugging. None reaches the page.
void log_child_messages();
inline void dmsg(...) {}
void f_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* f_error_text();
// Forget the recorded error text.
void f_error_clear();
void emsg_reset();
// Write held start-up lines now (end of start-up, or a way out of the process).
// With only_if_error, held debugging lines stay held unless an error is among them.
void log_flush_startup(bool only_if_error);
void log_stats(const char* user, const char* address, int count1, long count2, const char* text);
// One "+" per shown template in its statistics file (setting `stats`).
void log_tpl_stat(const char* tpl_name);
std::string mmmdd();

// Page output: every page byte goes through here.
void gprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Write bytes as they are (no formatting), counted like gprintf.
void gwrite(std::string_view text);
// True when the `log` setting names this topic ("query", "form", "lock", ...).
bool log_topic(const char* word);

// Password masking: secrets never reach the log.
// A field name carries a secret when it contains, in any case, "pass" (pass,
// password, pass0, xpop_pass, ...), "utok" (utoken, utok, utokc), "fnmsig",
// "cookie" (HTTP_COOKIE) or "secret".
bool is_secret_name(std::string_view name);
// Every "name=value" of a secret name in a free text becomes "name=****"
// (the value ends at a blank, quote, "&", ";" and the like; a cookie
// header's value at the end of the line). Every log line passes through it.
std::string mask_log_text(std::string_view text);
// A request body as logged or dumped: the values of secret fields masked,
// whether the form is URL-encoded or multipart (a secret part's lines).
std::string mask_form_body(std::string_view body, std::string_view content_type);
// Log, page copy and statistics files: appended, created 0600.
FILE* open_private_append(const std::string& path);
// "name=value&name=value" (or a single "name=value"): the value of every secret
// name becomes "****". Use it for raw form pairs and query strings.
std::string mask_secret_fields(std::string_view pairs);
// A protocol line: "PASS x" becomes "PASS ****", "AUTH PLAIN x" / "AUTH LOGIN x"
// keep only their verb, and a "name=value" text is masked as above.
std::string mask_secret_line(std::string_view line);
