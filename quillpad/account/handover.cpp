// Hand-over to another installation (send_auto_login) and its receiving side.
#include "quillpad/account/handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "quillpad/account/session_secret.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/response_header.h"
#include "quillpad/request/state.h"

namespace {

// Passwords are cut to this length when sent and again when read back, so both sides agree on the
// bound.
constexpr size_t kPassMax = 127;
constexpr const char* kPrefix = "pf_";
// File names are "pf_" plus exactly this many hex digits, 35 characters in all, which is what
// pass_file_name_ok checks for.
constexpr size_t kRandomHex = 32;  // 128 bits

// Logs the reason, shows the user the translated message with n, and returns 0 so that a handler
// can return its result directly.
int transfer_failed(int n, const std::string& why) {
    lmsg("%s", why.c_str());
    f_error(lang_get("Transfer %d failed"), n);
    return 0;
}

// Text that may follow in the query of the other program's address:
// characters of a query only, so it cannot end the header or the address.
std::string query_text(std::string_view s) {
    // Only the first 400 input bytes are looked at, and any other character is dropped: "a=b c<d"
    // becomes "a=bcd".
    std::string out;
    for (char c : s.substr(0, 400)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (isalnum(u) || strchr("-._~&=%+,:/@", c)) out += c;
    }
    return out;
}

std::string this_server() {
    std::string s = g.g_http + g.g_server;
    bool https = g.g_http == "https://";
    // A port is added only when it is positive and not the scheme's default: http on 8080 gives
    // "host:8080", while https on 443 adds nothing.
    if (g.g_server_port > 0 && g.g_server_port != (https ? 443 : 80)) s += ":" + std::to_string(g.g_server_port);
    return s;
}

// Writes the one-time file in dir; its name (without ".tmp") on success.
std::string write_pass_file(const std::string& dir, const std::string& scrambled, std::string& error) {
    std::string hex;
    // Asks for 16 random bytes and expects 32 hex digits, the length pass_file_name_ok demands.
    if (!random_hex(kRandomHex / 2, hex)) {
        error = "Can't make temp file based on " + dir + "/pf_";
        return {};
    }
    std::string name = kPrefix + hex;
    // The file carries ".tmp", but the returned name leaves it off; pass_file adds it back.
    std::string path = dir + "/" + name + ".tmp";
    // Exclusive: an existing file (or a link someone placed) is never written through.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Open " + path + " failed: " + strerror(errno);
        return {};
    }
    std::string line = scrambled + "\n";
    // A short write counts as failure. The close result is checked as well, and on any failure the
    // file is removed so no partial file is left behind.
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.c_str());
        error = "Write " + path + " failed";
        return {};
    }
    return name;
}

}  // namespace

// Adds the key's bytes to the text, cycling through the key, modulo 256; decrypt_pass subtracts
// them again. With key "x", 'a' (97) becomes 217. An empty key leaves the text unchanged.
void encrypt_pass(std::string& text, std::string_view key) {
    if (key.empty()) return;
    for (size_t i = 0; i < text.size(); i++)
        text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) + static_cast<unsigned char>(key[i % key.size()]));
}

void decrypt_pass(std::string& text, std::string_view key) {
    if (key.empty()) return;
    for (size_t i = 0; i < text.size(); i++)
        text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) - static_cast<unsigned char>(key[i % key.size()]));
}

bool pass_file_name_ok(std::string_view name) {
    // Any name other than "pf_" with 32 hex digits in either case is refused before a path is
    // built from it, so "/" or ".." can never reach the path.
    if (name.size() != strlen(kPrefix) + kRandomHex || name.substr(0, strlen(kPrefix)) != kPrefix) return false;
    for (char c : name.substr(strlen(kPrefix)))
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string pass_file(std::string_view name, std::string_view key) {
    if (!pass_file_name_ok(name)) {
        lmsg("pass_file name contains invalid characters %s", std::string(name.substr(0, 100)).c_str());
        return {};
    }
    const std::string path = file_work(std::string(name) + ".tmp");
    // Taking the file away first makes it usable once, even when two
    // requests carry the same name at the same moment.
    const std::string taken = path + "." + std::to_string(static_cast<long>(getpid())) + ".taken";
    // rename fails for every taker but the first, since the source is gone by then. The pid in the
    // new name keeps concurrent takers from sharing a name.
    if (rename(path.c_str(), taken.c_str()) != 0) {
        lmsg("Can't open pass_file %s Error: %s", path.c_str(), strerror(errno));
        return {};
    }
    int fd = open(taken.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // The file must be a regular file owned by this effective user, with no group or other
    // permission bits. It must be no older than HANDOVER_MAX_AGE seconds and dated at most 60
    // seconds in the future.
    bool usable = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                  (st.st_mode & 077) == 0 && time(nullptr) - st.st_mtime <= HANDOVER_MAX_AGE &&
                  st.st_mtime <= time(nullptr) + 60;
    std::string line;
    if (usable) {
        char buf[kPassMax + 2] = {};
        // Reads up to 128 bytes into a zeroed buffer. The line is cut at the first CR or LF and
        // then to kPassMax.
        ssize_t n = read(fd, buf, kPassMax + 1);
        if (n < 0) {
            lmsg("Read error on pass_file %s Error: %s", path.c_str(), strerror(errno));
            usable = false;
        } else {
            line.assign(buf, static_cast<size_t>(n));
            line = line.substr(0, line.find_first_of("\r\n"));
            if (line.size() > kPassMax) line.resize(kPassMax);
        }
    } else {
        lmsg("pass_file %s refused: not a private, recent file of this program", path.c_str());
    }
    if (fd >= 0) close(fd);
    // The taken file is removed whether or not it was usable. If the removal fails, nothing is
    // returned, even when the content was good.
    if (unlink(taken.c_str()) != 0) {
        lmsg("Failed to remove pass_file %s Error: %s", path.c_str(), strerror(errno));
        return {};
    }
    if (!usable) return {};
    decrypt_pass(line, key);
    return line;
}

int r_send_auto_login() {
    // atoi gives 0 for a missing or non-numeric value, so such a value is refused. Entries 1 to 10
    // are used, and entry 0 never is.
    const int n = atoi(form_find("n"));
    if (n < 1 || n > 10) return transfer_failed(n, "Invalid send_auto_login n=" + std::to_string(n));
    // When the proof fails, this returns 0 without the transfer message.
    if (!request_proven()) return 0;
    const IniAutoLogin& entry = ini.auto_login[static_cast<size_t>(n)];
    if (entry.url.empty()) return transfer_failed(n, "no url for send_auto_login " + std::to_string(n));
    if (!xu.have_read) return transfer_failed(n, "no user_info for send_auto_login " + std::to_string(n));
    const std::string user = xu.xpop_user[0];
    std::string pass = xu.xpop_pass[0].substr(0, kPassMax);
    if (user.empty() || pass.empty()) return transfer_failed(n, "No user or pass for send_auto_login");
    // The user name is the key, so the receiving side needs the same name to recover the password.
    encrypt_pass(pass, user);
    // The file holds one line: a scrambled byte that reads as a line end
    // would cut the password short on the other side.
    if (pass.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return transfer_failed(n, "send_auto_login: this password cannot be handed over");

    std::string dir = entry.path;
    // "$(workarea)" is 11 characters: "$(workarea)/hand" becomes the work area path followed by
    // "/hand". The trailing slashes are then stripped, but a lone "/" is kept.
    if (dir.rfind("$(workarea)", 0) == 0) dir = file_work("") + dir.substr(11);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string error;
    std::string name = write_pass_file(dir, pass, error);
    if (name.empty()) return transfer_failed(n, error);

    std::string url = entry.url;
    // "$(server)" is 9 characters and is replaced by this host's scheme, name and any non-default
    // port.
    if (url.rfind("$(server)", 0) == 0) url = this_server() + url.substr(9);
    std::string extra = query_text(entry.extra);
    // A configured extra that starts with "," goes right after "cmd=auto_login". Any other extra
    // is appended after the pass_file name, joined with "&".
    std::string location = url + "?cmd=auto_login" + (extra.rfind(',', 0) == 0 ? extra : "") +
                           "&user=" + url_encode(user) + "&pass_file=" + name;
    if (!extra.empty() && extra[0] != ',') location += "&" + extra;
    std::string more = query_text(form_find("extra"));
    // A form extra starting with "," loses the comma and is appended with no separator; any other
    // form extra is joined with "&".
    if (!more.empty()) location += more[0] == ',' ? more.substr(1) : "&" + more;
    location += "&&";
    imsg("send_auto_login %d to %s", n, url.c_str());
    return do_redirect(location);
}
