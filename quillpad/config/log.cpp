// Log file, user-visible errors and page output.
#include "quillpad/config/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/lib_spawn.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"

// Shared by every function below: the log file name, the held start-up lines, the recorded error
// text and the count of page bytes.
LogState qlog;

namespace {

constexpr size_t kStartupHold = 9000;  // held start-up lines are flushed from here on
constexpr size_t kMsgMax = 5000;       // longest formatted log or error message

// A va_list is used up by one pass, so the first pass runs on a copy and only measures; the second
// writes into a string of exactly that length. Passing n + 1 leaves vsnprintf room for its
// terminator, so no character is cut. A format error gives an empty string.
std::string vformat(const char* fmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    if (n < 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}

// "Dec  5 18:27:13 <pid>: "
std::string line_prefix() {
    time_t now = time(nullptr);
    char buf[32];
    const char* ct = ctime_r(&now, buf);
    // ctime gives "Wed Dec  5 18:27:13 2018\n"; the 15 characters from index 4 are "Dec  5
    // 18:27:13". If ctime_r fails, the stamp is empty and the line starts with a blank.
    std::string stamp = (ct && strlen(ct) >= 19) ? std::string(ct + 4, 15) : std::string();
    return stamp + " " + std::to_string(g.pid) + ": ";
}

void append_to_log(const std::string& line) {
    // The file is opened and closed for each line, so no descriptor stays open between messages.
    // If the open fails, this line is lost and the held lines stay held.
    FILE* f = open_private_append(qlog.log_file);
    if (!f) {
        perror(qlog.log_file.c_str());
        return;
    }
    // Held start-up lines go out ahead of the new line, so the log keeps the order in which lines
    // were made. The error flag is reset with the buffer.
    if (!qlog.startup_buf.empty()) {
        fwrite(qlog.startup_buf.data(), 1, qlog.startup_buf.size(), f);
        qlog.startup_buf.clear();
        qlog.startup_has_error = false;
    }
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

}  // namespace

void emsg_do(int level, const char* text) {
    if (!text) text = "emsg_do was passed a NULL\n";
    // Only the log copy is masked: show_error below receives the text as passed.
    std::string line = line_prefix() + mask_log_text(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    // Levels 1 and 2 are dropped once the settings are read and debugging is off. Before that they
    // are held, so log_flush_startup can still decide whether they are written.
    if ((level == 1 || level == 2) && !qlog.dodebug && !qlog.pre_ini) return;
    if (level == 0 && qlog.show_error) qlog.show_error(text);
    // Lines are held only while startup_buf is under 9000 bytes. After that, each line goes to
    // append_to_log, which writes the held lines first.
    if (qlog.pre_ini && qlog.startup_buf.size() < kStartupHold) {
        qlog.startup_buf += line;
        if (level == 0 || level == LOG_TOPIC) qlog.startup_has_error = true;
        return;
    }
    append_to_log(line);
}

void log_flush_startup(bool only_if_error) {
    if (qlog.startup_buf.empty()) return;
    if (only_if_error && !qlog.startup_has_error && !qlog.dodebug) return;
    // An empty line makes append_to_log write only the held buffer.
    append_to_log("");
}

// The enclosing function must be variadic with its last named parameter called fmt. The macro
// declares ap and var in the caller's scope, so it can appear only once per function.
#define QP_FORMAT_TO(var)               \
    va_list ap;                         \
    va_start(ap, fmt);                  \
    std::string var = vformat(fmt, ap); \
    va_end(ap)

static void cap_message(std::string& s) {
    if (s.size() > kMsgMax) s.resize(kMsgMax);
}

// emsg and filemsg log and show on the page (level 0). imsg logs only when debugging or at
// start-up. tmsg and lmsg always log and never show.
void emsg(const char* fmt, ...) { QP_FORMAT_TO(s); cap_message(s); emsg_do(0, s.c_str()); }
void filemsg(const char* fmt, ...) { QP_FORMAT_TO(s); cap_message(s); emsg_do(0, s.c_str()); }
void imsg(const char* fmt, ...) { QP_FORMAT_TO(s); cap_message(s); emsg_do(1, s.c_str()); }
void tmsg(const char* fmt, ...) { QP_FORMAT_TO(s); cap_message(s); emsg_do(LOG_TOPIC, s.c_str()); }
void lmsg(const char* fmt, ...) { QP_FORMAT_TO(s); cap_message(s); emsg_do(LOG_TOPIC, s.c_str()); }

void log_child_messages() {
    // Child errors are passed at LOG_TOPIC and so are always logged; child information is passed
    // at level 1 and so is logged only when debugging or before the settings are read.
    sp_init([](const char* t) { emsg_do(LOG_TOPIC, t); }, [](const char* t) { emsg_do(1, t); }, nullptr);
}

void f_error(const char* fmt, ...) {
    QP_FORMAT_TO(s);
    if (s.size() > kMsgMax) {
        emsg("FATAL, F_ERROR TOO LONG\n");
        s.resize(kMsgMax);
    }
    // An error a user met (a refused sign-in, a failed command) is always
    // logged: the administrator needs it most on a site without `debug`.
    emsg_do(LOG_TOPIC, s.c_str());
    // Errors pile up, each followed by g.gbr. The 511 cap keeps the earliest text and cuts what
    // came later.
    qlog.etext += s + g.gbr;
    if (qlog.etext.size() > 511) qlog.etext.resize(511);
}

void f_error_clear() { qlog.etext.clear(); }

const char* f_error_text() { return qlog.etext.c_str(); }

// The next append_to_log creates the file again, with mode 0600.
void emsg_reset() { remove(qlog.log_file.c_str()); }

std::string mmmdd() {
    time_t now = time(nullptr);
    char buf[32];
    const char* ct = ctime_r(&now, buf);
    if (!ct || strlen(ct) < 10) return {};
    std::string out(ct + 4, 3);
    // ctime pads the day with a blank, which becomes '0': the 5th of December gives "Dec05".
    out += (ct[8] == ' ') ? '0' : ct[8];
    out += ct[9];
    return out;
}

void gwrite(std::string_view text) {
    fwrite(text.data(), 1, text.size(), stdout);
    // gsent counts every byte sent to stdout, whether or not the out.log copy succeeds.
    qlog.gsent += static_cast<long>(text.size());
    if (g.xoutlog) {
        std::string dir = wm_ini_get(I_WORKAREA);
        std::string path = dir.empty() ? "out.log" : dir + "/out.log";
        FILE* f = open_private_append(path);
        if (!f) {
            g.xoutlog = false;  // one complaint, not one per write
            emsg_do(1, "Error: Can't open out.log");
            return;
        }
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// Formats into a string of whatever size the page needs, so a large page
// written with one call goes out whole.
void gprintf(const char* fmt, ...) {
    QP_FORMAT_TO(s);
    // Output over 12500 bytes leaves a line in the log when debugging.
    if (s.size() > 12500) imsg("gprintf mallocing %d", static_cast<int>(s.size() + 25000));
    gwrite(s);
}

bool log_topic(const char* word) {
    // An empty word is refused here, because strstr finds "" in any text.
    if (!word || !*word) return false;
    // This is a plain substring test: with log set to "query lock", both "lock" and "que" are
    // true.
    return strstr(wm_ini_get(I_LOG), word) != nullptr;
}

// ---- password masking ----

namespace {

// The word must be lower case. Each text byte is OR'd with 0x20, which lowercases ASCII letters
// and leaves digits, '-' and '/' unchanged, so "HTTP_COOKIE" contains "cookie".
bool contains_nc(std::string_view text, std::string_view word) {
    for (size_t i = 0; i + word.size() <= text.size(); i++) {
        size_t k = 0;
        while (k < word.size() && (text[i + k] | 0x20) == word[k]) k++;
        if (k == word.size()) return true;
    }
    return false;
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Where a masked value ends in a log line: the pair, cookie or word ends.
bool value_end(char c) {
    return c == '&' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' ||
           c == '<' || c == '>' || c == ',' || c == ')' || c == '}' || c == ']';
}

}  // namespace

bool is_secret_name(std::string_view name) {
    // Passwords (pass, password, xpop_pass, ...), the session token and its
    // cookies (utoken, utok, utokc), the remembered login's signature
    // (fnmsig), whole cookie headers (HTTP_COOKIE) and any form secret.
    for (std::string_view word : {"pass", "utok", "fnmsig", "cookie", "secret"})
        if (contains_nc(name, word)) return true;
    return false;
}

std::string mask_log_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t name_start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // name_start follows the start of the run of name characters just before '='. Any other
        // character, such as a blank, starts a new name after it.
        if (!name_char(c) && c != '=') name_start = i + 1;
        out += c;
        // An '=' with no name before it (at the start, or after a blank) masks nothing.
        if (c != '=' || i == name_start) continue;
        if (!is_secret_name(text.substr(name_start, i - name_start))) {
            name_start = i + 1;
            continue;
        }
        size_t end = i + 1;
        // A cookie header's value is the whole list of cookies.
        bool whole = contains_nc(text.substr(name_start, i - name_start), "cookie");
        while (end < text.size() && !(whole ? (text[end] == '\n' || text[end] == '&') : value_end(text[end]))) end++;
        // An empty value ("pass=&x=1") gets no "****". i then jumps to the value's last character,
        // so the loop next sees the character that ended it.
        if (end > i + 1) out += "****";
        i = end - 1;
        name_start = end;
    }
    return out;
}

std::string mask_form_body(std::string_view body, std::string_view content_type) {
    // Anything not multipart is treated as URL-encoded name=value pairs.
    if (!contains_nc(content_type, "multipart/")) return mask_secret_fields(body);
    // Lines of a part's body are masked when its Content-Disposition names a
    // secret field; boundaries and part headers stay.
    std::string out;
    bool in_headers = false, secret = false;
    for (size_t at = 0; at < body.size();) {
        size_t nl = body.find('\n', at);
        size_t end = nl == std::string_view::npos ? body.size() : nl + 1;
        std::string_view line = body.substr(at, end - at);
        at = end;
        std::string_view bare = line.substr(0, line.find_first_of("\r\n"));
        // A line starting with "--" counts as a boundary: it opens a new part's headers and clears
        // the secret mark.
        if (bare.starts_with("--")) {
            in_headers = true;
            secret = false;
            out += line;
        } else if (in_headers) {
            // The blank line after a part's headers ends them; the lines that follow are the
            // part's value.
            if (bare.empty()) in_headers = false;
            if (contains_nc(bare, "content-disposition")) {
                size_t n = bare.find("name=");
                if (n != std::string_view::npos) {
                    std::string_view v = bare.substr(n + 5);
                    if (!v.empty() && v[0] == '"') v.remove_prefix(1);
                    // From `Content-Disposition: form-data; name="password"` the name runs to the
                    // next quote, ';' or blank, giving "password".
                    secret = is_secret_name(v.substr(0, v.find_first_of("\"; ")));
                }
            }
            out += line;
        } else {
            // Each line of a secret part becomes "****", keeping its own line end, so the line
            // count is unchanged.
            out += secret ? std::string("****") + std::string(line.substr(bare.size())) : std::string(line);
        }
    }
    return out;
}

FILE* open_private_append(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path part. O_CLOEXEC keeps the descriptor out
    // of child commands. 0600 applies only when the file is created.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "a");
    if (!f) close(fd);
    return f;
}

std::string mask_secret_fields(std::string_view pairs) {
    std::string out;
    size_t start = 0;
    // "user=a&pass=b" gives "user=a&pass=****". A piece with no '=' is copied as it is. An empty
    // text gives "", and a trailing '&' is kept.
    while (start <= pairs.size()) {
        size_t amp = pairs.find('&', start);
        std::string_view piece = pairs.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        size_t eq = piece.find('=');
        if (eq != std::string_view::npos && is_secret_name(piece.substr(0, eq)))
            out.append(piece.substr(0, eq + 1)).append("****");
        else
            out.append(piece);
        if (amp == std::string_view::npos) break;
        out += '&';
        start = amp + 1;
    }
    return out;
}

std::string mask_secret_line(std::string_view line) {
    auto starts_nc = [&](std::string_view word) {
        if (line.size() < word.size()) return false;
        for (size_t i = 0; i < word.size(); i++)
            if ((line[i] | 0x20) != (word[i] | 0x20)) return false;
        return true;
    };
    // The verb keeps the case it was sent in; only what follows it is replaced.
    if (starts_nc("PASS ")) return std::string(line.substr(0, 5)) + "****";
    if (starts_nc("AUTH PLAIN ") || starts_nc("AUTH LOGIN "))
        return std::string(line.substr(0, 11)) + "****";
    return mask_secret_fields(line);
}
