/*
 * Controls the manager's access: the client address against the manager_ip list, a password taken
 * from the settings or a file, and a page key. A wrong password is counted in the login throttle,
 * once per address and once site-wide, and the answer is delayed by the larger weighted count.
 * After a good password, manager_key_issue stores 32 hex characters with their last-use time in
 * manager_key.dat. manager_key_valid compares a given key against that file, rejects it when
 * stale, and writes back the new use time, so each accepted use extends the key.
 */
#include "quillpad/admin/manager_access.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/file_replace.h"
#include "lib/nlib.h"
#include "lib/wild.h"
#include "quillpad/account/login_throttle.h"
#include "quillpad/account/session_secret.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"

#include <unistd.h>

namespace {

// Counters in the site-wide failed-login file: one for the client address,
// one for the manager's password as such (guesses spread over addresses).
std::string address_key() { return "m:" + g.remote_addr; }
// One counter shared by every client address.
constexpr const char* kAnyAddress = "m:*";

void pause_ms(int ms) {
    // For example, 1500 ms becomes {1 s, 500,000,000 ns}.
    struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

struct StoredKey {
    std::string key;
    long used = 0;
};

// The first line must hold "hex used". Anything else leaves the key empty, which manager_key_valid
// rejects by its length.
StoredKey read_key() {
    StoredKey k;
    FILE* f = fopen(manager_key_file().c_str(), "r");
    if (!f) return k;
    char buf[128] = {};
    if (fgets(buf, sizeof buf, f)) {
        char hex[80] = {};
        long used = 0;
        if (sscanf(buf, "%79s %ld", hex, &used) == 2) k = {hex, used};
    }
    fclose(f);
    return k;
}

bool write_key(const StoredKey& k) {
    std::string path = manager_key_file();
    // The pid in the temporary name keeps concurrent writers apart.
    std::string tmp = path + "." + std::to_string(static_cast<long>(getpid())) + ".new";
    if (file_replace(path, tmp, k.key + " " + std::to_string(k.used) + "\n")) return true;
    lmsg("Cannot write %s: %s", path.c_str(), strerror(errno));
    return false;
}

}  // namespace

bool manager_address_allowed() {
    if (ini_true(I_NO_MANAGER)) return false;
    const char* allowed = wm_ini_get(I_MANAGER_IP);
    // An empty manager_ip allows any address.
    return !*allowed || list_match(allowed, g.remote_addr) != 0;
}

std::string manager_password() {
    std::string setting = wm_ini_get(I_MANAGER_PASSWORD);
    if (setting.empty() || setting[0] != '@') return setting;
    std::string name = setting.substr(1) + ".dat";
    FILE* f = fopen(file_tpl(name.c_str()).c_str(), "r");
    if (!f) {
        lmsg("Manager password file error\n");
        return setting;
    }
    char buf[100] = {};
    bool ok = fgets(buf, sizeof buf, f) != nullptr;
    fclose(f);
    if (!ok) {
        lmsg("Manager password file read error\n");
        return setting;
    }
    // Only the first line, up to 99 characters, counts, without its line end.
    buf[strcspn(buf, "\r\n")] = '\0';
    return buf;
}

int manager_fail_delay_ms(int failures) {
    int extra = throttle_delay(failures, 1);  // 0 for the first failure, then 1, 2, 4 ... seconds
    // 500 ms plus one second per step that throttle_delay returns, capped at THROTTLE_MAX_DELAY
    // seconds; 2 steps give 2500 ms.
    long ms = 500L + 1000L * extra;
    return static_cast<int>(ms > THROTTLE_MAX_DELAY * 1000L ? THROTTLE_MAX_DELAY * 1000L : ms);
}

bool manager_password_check(std::string_view given) {
    const std::string expected = manager_password();
    if (same_secret(given, expected)) {
        // Only the address counter is cleared; the site-wide count stays.
        throttle_clear(address_key());
        return true;
    }
    const time_t now = time(nullptr);
    int by_addr = throttle_failed(address_key(), now);
    int any = throttle_failed(kAnyAddress, now);
    // Guesses from many addresses slow down too, but one address cannot
    // hold the real manager back for long: the site-wide count weighs less.
    int failures = by_addr > any / 4 ? by_addr : any / 4;
    int wait = manager_fail_delay_ms(failures < 1 ? 1 : failures);
    lmsg("Manager login failed from %s (%d/%d failures), answered after %d ms", g.remote_addr.c_str(), by_addr, any,
         wait);
    pause_ms(wait);
    return false;
}

std::string manager_key_file() { return file_work("manager_key.dat"); }

std::string manager_key_issue() {
    StoredKey k;
    // 16 random bytes give the 32 hex characters that manager_key_valid requires.
    if (!random_hex(16, k.key)) return {};
    k.used = static_cast<long>(time(nullptr));
    return write_key(k) ? k.key : std::string{};
}

bool manager_key_valid(std::string_view key) {
    if (key.size() != 32) return false;
    StoredKey k = read_key();
    const long now = static_cast<long>(time(nullptr));
    // Refused when the stored key is malformed, when it was last used more than MANAGER_KEY_SECS
    // ago (used at t, refused at t+1801), or when its time lies over a minute ahead.
    if (k.key.size() != 32 || now - k.used > MANAGER_KEY_SECS || k.used > now + 60) return false;
    if (!same_secret(key, k.key)) return false;
    // Writing the new use time back restarts the 1800 s window.
    k.used = now;
    write_key(k);
    return true;
}
