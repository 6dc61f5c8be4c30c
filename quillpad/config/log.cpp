// Log file and user-visible errors. (Starter version.)
#include "quillpad/config/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "quillpad/request/state.h"

LogState qlog;

static std::string vformat(const char* fmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    if (n < 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}

void emsg_do(int level, const char* text) {
    if (!text) text = "emsg_do was passed a NULL\n";
    if (level > 0 && !qlog.dodebug && !qlog.pre_ini) return;
    FILE* f = fopen(qlog.log_file.c_str(), "a");
    if (!f) return;
    fprintf(f, "%d: %s%s", g.pid, text, (*text && text[strlen(text) - 1] == '\n') ? "" : "\n");
    fclose(f);
}

#define QP_FORMAT_TO(var) \
    va_list ap;           \
    va_start(ap, fmt);    \
    std::string var = vformat(fmt, ap); \
    va_end(ap)

void emsg(const char* fmt, ...) { QP_FORMAT_TO(s); emsg_do(0, s.c_str()); }
void filemsg(const char* fmt, ...) { QP_FORMAT_TO(s); emsg_do(0, s.c_str()); }
void imsg(const char* fmt, ...) { QP_FORMAT_TO(s); emsg_do(1, s.c_str()); }
void f_error(const char* fmt, ...) {
    QP_FORMAT_TO(s);
    emsg_do(1, s.c_str());
    qlog.etext += s + g.gbr;
    if (qlog.etext.size() > 511) qlog.etext.resize(511);
}
void f_error_set() {}
const char* f_error_text() { return qlog.etext.c_str(); }
int f_error_do() { return 0; }
void emsg_reset() { remove(qlog.log_file.c_str()); }
void log_stats(const char*, const char*, int, long, const char*) {}
std::string mmmdd() { return {}; }
void gwrite(std::string_view text) {
    fwrite(text.data(), 1, text.size(), stdout);
    qlog.gsent += static_cast<long>(text.size());
}
void gprintf(const char* fmt, ...) { QP_FORMAT_TO(s); gwrite(s); }
bool log_topic(const char*) { return false; }
