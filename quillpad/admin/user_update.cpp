// Setting one key of a user's data file, for the manager's mass updates.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/file_replace.h"
#include "quillpad/account/userdata.h"
#include "quillpad/admin/admin.h"
#include "quillpad/admin/user_lock_other.h"
#include "quillpad/admin/user_text.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"

namespace {

constexpr size_t kFileMax = 4 * 1024 * 1024;  // a user.dat is a few KB; more is not a user.dat

bool blank(std::string_view v) { return v.find_first_not_of(" \t\r") == std::string_view::npos; }

// The reader checks the file by the number of pieces it reads (lines, long
// ones counted per UD_LINE piece).
long pieces(std::string_view text) {
    long count = 0;
    for_each_user_line(text, [&](std::string_view, std::string_view, std::string_view line) {
        // Each line counts with its newline and rounds up per UD_LINE. A line of UD_LINE-1
        // characters counts 1, and one of exactly UD_LINE characters counts 2.
        count += static_cast<long>((line.size() + 1 + UD_LINE - 1) / UD_LINE);
    });
    return count;
}

}  // namespace

bool user_text_read(const std::string& path, std::string& out) {
    out.clear();
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out.size() <= kFileMax) out.append(buf, n);
    // A file larger than kFileMax is reported as unreadable rather than cut short.
    bool ok = !ferror(f) && out.size() <= kFileMax;
    fclose(f);
    return ok;
}

void for_each_user_line(std::string_view text,
                        const std::function<void(std::string_view, std::string_view, std::string_view)>& f) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(at, end - at);
        // A final newline adds no empty line, but empty lines inside the text are passed on with
        // an empty key. "a 1\n\nb 2" makes three calls.
        at = end + 1;
        size_t sp = line.find_first_of(" \t");
        std::string_view key = line.substr(0, sp);
        std::string_view value = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
        // Only the value loses a trailing \r. The line goes out untouched, so copying it back
        // keeps its bytes.
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        f(key, value, line);
    }
}

bool user_key_ok(std::string_view key) {
    // Blanks and control characters are refused, because the reader splits the key at the first
    // blank and would read a different key.
    if (key.empty() || key.size() > 100) return false;
    // The file's own check lines are the reader's, not a setting.
    if (key == "checksum" || key == "has_checksum") return false;
    for (char c : key)
        if (static_cast<unsigned char>(c) <= ' ' || c == 127) return false;
    return true;
}

bool user_value_ok(std::string_view value) {
    // A value with a line break or NUL would write extra lines into the file.
    return value.size() <= 500 && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string update_user_text(std::string_view text, std::string_view key, std::string_view value, bool add,
                             bool blank_only, UserUpdate& out) {
    out = {};
    std::string result;
    result.reserve(text.size() + key.size() + value.size() + 2);
    // If the key never appears, the add and blank_only modes both append it at the end.
    bool pending = add || blank_only;  // the key still to be added at the end
    bool has_count = false;
    for_each_user_line(text, [&](std::string_view k, std::string_view v, std::string_view line) {
        if (k == "checksum") has_count = true;
        // Only whole keys match: "max_sends" leaves "max_sends_day" alone.
        if (k != key) {
            result.append(line).append("\n");
            return;
        }
        // Any line with the key cancels the append, even one that blank_only leaves as it was.
        pending = false;
        if (blank_only && !blank(v)) {
            result.append(line).append("\n");
            return;
        }
        out.modified++;
        // An empty value deletes the line. Each duplicate line with the key is replaced or deleted
        // and counted.
        if (!value.empty()) result.append(key).append(" ").append(value).append("\n");
    });
    // An empty value never adds a line.
    if (pending && !value.empty()) {
        result.append(key).append(" ").append(value).append("\n");
        out.added++;
    }
    // The count is rewritten only when the file has a checksum line and the piece total has
    // changed. Swapping one short value for another leaves it as it was.
    if (!has_count || pieces(result) == pieces(text)) return result;
    // Lines came or went: the stored count follows, so the next read
    // accepts the file.
    const long count = pieces(result);
    std::string fixed;
    fixed.reserve(result.size() + 8);
    for_each_user_line(result, [&](std::string_view k, std::string_view, std::string_view line) {
        if (k == "checksum") fixed += "checksum " + std::to_string(count) + "\n";
        else fixed.append(line).append("\n");
    });
    return fixed;
}

int user_update_locked(const std::string& dir, std::string_view key, std::string_view value, bool add,
                       bool blank_only, UserUpdate& out) {
    out = {};
    if (!user_key_ok(key) || !user_value_ok(value)) return 0;
    const std::string path = dir + "/user.dat";
    std::string text;
    if (!user_text_read(path, text)) {
        if (errno != ENOENT) lmsg("Unable to read user data file %s\n", path.c_str());
        return 0;
    }
    std::string result = update_user_text(text, key, value, add, blank_only, out);
    // When nothing changed, the file is not written and the call still succeeds.
    if (out.modified == 0 && out.added == 0) return 1;
    // The temporary name includes the pid, so two processes never write the same temporary file.
    std::string tmp = dir + "/user_" + std::to_string(static_cast<long>(getpid())) + ".tmp";
    if (!file_replace(path, tmp, result)) {
        lmsg("Unable to write user data file %s\n", path.c_str());
        // The counts are cleared so the caller reports no change that was never written.
        out = {};
        return 0;
    }
    return 1;
}

int user_update(const std::string& dir, std::string_view key, std::string_view value, bool add, bool blank_only,
                UserUpdate& out) {
    out = {};
    // This waits up to the configured lock wait, unlike the purge and deletion paths, which make
    // one try.
    OtherUserLock lock(dir, "manager", atoi(wm_ini_get(I_LOCK_WAIT)));
    if (!lock.held()) {
        lmsg("User_update: %s is busy, left as it was", dir.c_str());
        return 0;
    }
    return user_update_locked(dir, key, value, add, blank_only, out);
}
