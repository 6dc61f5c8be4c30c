// Record lines of the user data file (folders, POP3 accounts, rules), the
// sender lists and the recent-address ring.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/nlib.h"
#include "quillpad/account/account_log.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

namespace {

// Leading-digits integer, as the file has always been read: "12x" is 12,
// "x" is 0; out-of-range values are clamped instead of overflowing.
long read_long(std::string_view s) {
    // The copy gives strtol a terminated string; at most 40 characters are looked at, which is
    // more than any long needs.
    std::string t(s.substr(0, 40));
    long v = strtol(t.c_str(), nullptr, 10);
    return v;
}

int read_int(std::string_view s) {
    long v = read_long(s);
    // Narrows to int by clamping: "99999999999" gives 2147483647.
    if (v > 2147483647L) return 2147483647;
    if (v < -2147483647L - 1) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Keeps at most n characters, so an over-long value is cut rather than rejected.
std::string bounded(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether s lower-cased equals low (already lower case).
bool same_lower(std::string_view s, std::string_view low) {
    // Only s is lower-cased, so low must already be lower case for a match.
    if (s.size() != low.size()) return false;
    for (size_t i = 0; i < s.size(); i++)
        if (tolower(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(low[i])) return false;
    return true;
}

std::string_view trim_bt(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "<n> <rest>": the number and what follows the first blank.
bool split_num(std::string_view line, int& n, std::string_view& rest) {
    // Splits at the first space: "12 My Folder" gives 12 and "My Folder". A line with no space is
    // rejected, and the callers ignore it.
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return false;
    n = read_int(line.substr(0, sp));
    rest = line.substr(sp + 1);
    return true;
}

}  // namespace

void add_folder(std::string_view line) {
    int n;
    std::string_view name;
    if (!split_num(line, n, name)) return;
    // Every number that folder creation hands out (0..199) keeps its name.
    if (n < 0 || n >= MAX_FLD) {
        imsg("Add_folder: folder number %d out of range\n", n);
        return;
    }
    xu.xfld_name[static_cast<size_t>(n)] = bounded(name, QP_FIELD);
    // nxfld is one past the highest number seen: "5 Work" with nxfld 2 makes it 6 and leaves slots
    // 2 to 4 as they were.
    if (xu.nxfld < n + 1) xu.nxfld = n + 1;
}

void add_pophost(std::string_view line) {
    int n;
    std::string_view rest;
    if (!split_num(line, n, rest) || n < 0 || n >= MAX_POP) return;
    size_t s = static_cast<size_t>(n);
    // Clearing first means a later line for the same number keeps nothing from an earlier one.
    xu.xpop_name[s].clear();
    xu.xpop_reply[s].clear();
    xu.xpop_pass[s].clear();
    xu.xpop_user[s].clear();
    xu.xpop_port[s].clear();
    std::vector<std::string> f = token_split2(rest, '\t', 90);
    // With fewer than four tab fields only the name is kept, and deletion is turned off.
    if (f.size() < 4) {
        imsg("Change in pophost %d data tokens\n", static_cast<int>(f.size()));
        if (!f.empty()) {
            xu.xpop_name[s] = bounded(f[0], QP_FIELD);
            xu.xpop_del[s] = 0;
        }
        return;
    }
    xu.xpop_name[s] = bounded(f[0], QP_FIELD);
    xu.xpop_user[s] = bounded(f[1], QP_FIELD);
    // The password is stored hidden; x_unhide turns it back using the login name.
    xu.xpop_pass[s] = x_unhide(xu.xuser, f[2], 12);
    xu.xpop_del[s] = read_int(f[3]);
    xu.xpop_reply[s] = f.size() > 4 ? bounded(f[4], QP_FIELD) : std::string();
    // A missing or empty sixth field takes the configured port, or else 110, the standard POP3
    // port.
    if (f.size() > 5 && !f[5].empty())
        xu.xpop_port[s] = bounded(f[5], 20);
    else
        xu.xpop_port[s] = *wm_ini_get(I_PORT) ? wm_ini_get(I_PORT) : "110";
}

void add_rule(std::string_view line) {
    int n;
    std::string_view rest;
    if (!split_num(line, n, rest)) {
        acct_log("E18: Error in rule entry %d tokens\n", 0);
        return;
    }
    std::vector<std::string> f = token_split2(rest, '\t', 90);
    // A rule needs six tab fields; the count is checked before the number, so an out-of-range line
    // with too few fields logs E18.
    if (f.size() < 6) {
        acct_log("E18: Error in rule entry %d tokens\n", static_cast<int>(f.size()));
        return;
    }
    if (n < 0 || n >= MAX_RULES) {
        std::string l(line.substr(0, 200));
        acct_log("E30: Error in rule entry %s\n", l.c_str());
        return;
    }
    // The vector grows to hold rule n: "3 ..." with no rules gives four entries, 0 to 2 left at
    // their defaults; nrules follows the highest number.
    if (xu.rules.size() < static_cast<size_t>(n) + 1) xu.rules.resize(static_cast<size_t>(n) + 1);
    UserRule& r = xu.rules[static_cast<size_t>(n)];
    r.header = bounded(f[0], QP_FIELD);
    r.contains = bounded(f[1], QP_FIELD);
    r.action = bounded(f[2], QP_FIELD);
    r.folder = bounded(f[3], QP_FIELD);
    r.address = bounded(f[4], QP_FIELD);
    r.ncase = read_int(f[5]);
    if (xu.nrules < n + 1) xu.nrules = n + 1;
}

void user_list_add(std::list<std::string>& list, std::string_view line) {
    // An entry without "@" (a pattern such as "*.example.org") is compared
    // whole: all such entries have the same, empty, bare address.
    std::string addr = user_bare_addr(line);
    // Entries with the same bare address are dropped; new entries go to the front, so the list
    // reads newest first.
    for (const std::string& v : list)
        if (addr.empty() ? v == line : user_bare_addr(v) == addr) return;
    list.push_front(bounded(line, QP_FIELD));
}

void user_addfrom(int from_command, std::string_view text) {
    size_t pos = 0;
    // Using <= lets the text after the last comma be handled, and pos then jumps past the end to
    // stop the loop. "a@x, b@y" gives "a@x" and "b@y"; empty text gives one empty piece, which is
    // skipped.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view piece = trim_bt(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (piece.find('@') == std::string_view::npos) continue;
        std::string addr = lower(user_bare_addr(piece));
        // Every remembered address is compared at every sign-in and session
        // check: in place, without lower-cased copies.
        bool found = false;
        std::string scratch;
        for (const std::string& slot : xu.ufrom)
            if (!slot.empty() && same_lower(user_bare_addr_in(slot, scratch), addr)) {
                found = true;
                break;
            }
        if (found) continue;
        // The ring index: after slot MAX_FROM-1 is written, atfrom is MAX_FROM and wraps here to
        // 0, so the oldest entry is overwritten; a negative index also restarts at 0.
        if (xu.atfrom > MAX_FROM - 1 || xu.atfrom < 0) xu.atfrom = 0;
        xu.ufrom[static_cast<size_t>(xu.atfrom)] = bounded(piece, QP_FIELD);
        ++xu.atfrom;
        // Only additions made through a command mark the data as changed; other additions are
        // saved only if something else sets ui_changed.
        if (from_command) g.ui_changed = true;
    }
}

void user_clear() {
    // The lookup and the editor skip empty slots, so clearing every slot and restarting at 0
    // empties the ring.
    for (auto& s : xu.ufrom) s.clear();
    xu.atfrom = 0;
}

void user_editlist() {
    std::string text;
    for (const std::string& s : xu.ufrom) {
        if (s.empty()) continue;
        // Stops once the text passes 3488 characters, so it can go over that by at most one entry.
        if (text.size() > 3488) break;
        text += s + "\n";
    }
    // The ring holds senders of received mail: text for the page, never markup.
    var_set("toedit", value_encode(text));
    var_set("autoadd", xu.xautoadd ? "checked" : "");
    var_set("autoadda", xu.xautoadda ? "checked" : "");
}

int user_addfroma(std::string_view text) {
    if (xu.xadd_book.empty()) return 0;
    if (xu.xadd_book.find_first_of("/\\:") != std::string::npos) {
        f_error("Invalid address book name %s", xu.xadd_book.c_str());
        return 0;
    }
    std::string path = user_fname(xu.xadd_book + ".abk");
    std::string book;
    {
        // A missing book reads as empty, and the append below creates the file.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        book = ss.str();
    }
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        f_error("Can't open address book %s for append", xu.xadd_book.c_str());
        return 0;
    }
    int added = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view piece = text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos);
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        std::string addr = user_bare_addr(piece);
        // The duplicate test is a substring search of the whole book, which also holds the entries
        // added earlier in this call.
        if (addr.empty() || book.find(addr) != std::string::npos) continue;
        std::string line = "\n" + std::string(piece);
        // Only a complete write counts, and only then is the entry added to the in-memory copy.
        if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
            book += line;
            ++added;
        }
    }
    close(fd);
    return added;
}
