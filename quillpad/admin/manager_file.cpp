// "manager.dat": the manager's settings and the automatic purge's times, one
// "key value" line each.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/file_replace.h"
#include "quillpad/account/userdir.h"
#include "quillpad/admin/admin.h"
#include "quillpad/config/log.h"

// One shared copy, filled by manager_read and written whole by manager_write.
ManagerState mgr;

namespace {

// fgets reads at most this many characters of a line per call.
constexpr size_t kLineMax = 1023;

// Stored values are one line each: a value that carried a line end would
// add keys of its own.
std::string one_line(std::string_view v) {
    // Cut to 511 characters, with CR, LF and NUL turned into spaces.
    std::string out(v.substr(0, 511));
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

void take(std::string_view key, std::string_view value) {
    // Unknown keys are ignored, text that is not a number reads as 0, and a flag is true for any
    // non-zero number.
    auto num = [&] { return strtol(std::string(value).c_str(), nullptr, 10); };
    if (key == "last_login") mgr.last_login = num();
    else if (key == "log_time") mgr.log_time = num();
    else if (key == "last_purge") mgr.last_purge = num();
    else if (key == "pid") mgr.pid = num();
    else if (key == "users") mgr.users = num();
    else if (key == "tcode") mgr.tcode = num();
    else if (key == "uadd") mgr.uadd = num() != 0;
    else if (key == "ub_only") mgr.ub_only = num() != 0;
    else if (key == "upurge") mgr.upurge = num() != 0;
    else if (key == "ukill_days") mgr.ukill_days = num();
    else if (key == "uwild") mgr.uwild = std::string(value);
    else if (key == "uset") mgr.uset = std::string(value);
    else if (key == "uval") mgr.uval = std::string(value);
}

}  // namespace

std::string manager_file() { return file_work("manager.dat"); }

int manager_read() {
    // These three are written only when non-empty, so they are reset first; a file lacking them
    // reads as "*" and empty. Numeric fields keep their earlier values when absent.
    mgr.uwild = "*";
    mgr.uset.clear();
    mgr.uval.clear();
    FILE* f = fopen(manager_file().c_str(), "r");
    // A missing file counts as success with the defaults; any other open error fails.
    if (!f) return errno == ENOENT ? 1 : 0;
    char buf[kLineMax + 1];
    bool continuing = false;
    while (fgets(buf, sizeof buf, f)) {
        size_t len = strcspn(buf, "\r\n");
        // A piece that fills the buffer without a line end, before end of file, continues the
        // line, and its later pieces are skipped.
        bool whole = buf[len] != '\0' || feof(f);
        // Only the first piece of an over-long line is a setting.
        if (!continuing) {
            std::string_view line(buf, len);
            size_t sp = line.find(' ');
            // The key runs up to the first space and the value is the rest, spaces included; a
            // line without a space gives an empty value.
            if (sp != std::string_view::npos) take(line.substr(0, sp), line.substr(sp + 1));
            else take(line, "");
        }
        continuing = !whole;
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok ? 1 : 0;
}

int manager_write() {
    // Each write stamps the time and the writer's pid, which the automatic purge's election reads.
    mgr.log_time = static_cast<long>(time(nullptr));
    mgr.pid = static_cast<long>(getpid());
    std::string text;
    auto put = [&](const char* key, std::string_view value) {
        text += key;
        text += ' ';
        text += one_line(value);
        text += '\n';
    };
    auto putn = [&](const char* key, long v) { put(key, std::to_string(v)); };
    putn("last_login", mgr.last_login);
    putn("log_time", mgr.log_time);
    putn("last_purge", mgr.last_purge);
    putn("pid", mgr.pid);
    putn("users", mgr.users);
    putn("tcode", mgr.tcode);
    // Flags are written as 0 or 1.
    putn("uadd", mgr.uadd);
    putn("ub_only", mgr.ub_only);
    putn("upurge", mgr.upurge);
    putn("ukill_days", mgr.ukill_days);
    // Empty strings are left out, and manager_read restores their defaults.
    if (!mgr.uwild.empty()) put("uwild", mgr.uwild);
    if (!mgr.uset.empty()) put("uset", mgr.uset);
    if (!mgr.uval.empty()) put("uval", mgr.uval);
    // A temporary name of this process's own: two processes writing at once
    // never mix their lines.
    std::string path = manager_file();
    std::string tmp = file_work("manager_" + std::to_string(static_cast<long>(getpid())) + ".new");
    // file_replace writes the temporary file and then replaces manager.dat with it.
    if (file_replace(path, tmp, text)) return 1;
    lmsg("Cannot write %s: %s", path.c_str(), strerror(errno));
    return 0;
}
