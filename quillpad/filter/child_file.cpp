// The child's user data file as the parent's requests read and change it.
// It is always replaced whole (temporary file, rename), so the child's own
// requests read either the old or the new file; the closing "has_checksum 0"
// tells the reader that the line count no longer matches.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/file_replace.h"
#include "lib/nlib.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/filter/child.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/send/outgoing.h"

namespace {

bool starts(const std::string& line, const char* prefix) { return line.compare(0, strlen(prefix), prefix) == 0; }

// Appends to lines. One trailing CR is stripped, so CRLF and LF files read the same. Returns false
// only when the file cannot be opened.
bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return true;
}

// A list entry or address as one stored line.
std::string one_line(std::string_view v) {
    // Cuts the value to 511 characters and turns CR and LF into spaces, so one value cannot add a
    // second line such as "parent x".
    std::string s(v.substr(0, 511));
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Writes the lines and one closing "has_checksum 0" (an earlier one is
// dropped, so repeated changes do not pile them up).
int write_child(const std::string& child, const std::vector<std::string>& lines) {
    // Every line that is exactly "has_checksum 0" is dropped, and a single one ends the file.
    std::string data;
    for (const std::string& l : lines)
        if (l != "has_checksum 0") data += l + "\n";
    data += "has_checksum 0\n";
    // On failure an error is recorded and 0 is returned.
    if (!file_replace(user_file(child), user_file_new(child), data)) {
        imsg("rename %s as %s failed", user_file_new(child).c_str(), user_file(child).c_str());
        f_error("%s", lang_get("Save failed"));
        return 0;
    }
    return 1;
}

}  // namespace

std::string parent_address() {
    std::string a;
    if (!ini_true(I_REPLYTO_FIXED) && !xu.xdflt_reply.empty()) a = user_bare_addr(header_clean(xu.xdflt_reply));
    if (a.empty()) {
        std::string name = xu.xuser.substr(0, xu.xuser.rfind('@'));
        a = name.find('@') == std::string::npos ? name + "@" + get_domain() : name;
    }
    return a;
}

std::string child_login(std::string_view typed) {
    std::string s(typed.substr(0, 255));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    if (s.empty() || s.find_first_of("/\\\r\n\t ") != std::string::npos || s.rfind("..", 0) == 0) return {};
    if (s.find('@') == std::string::npos) {
        const char* host = wm_ini_get(I_POPHOST);
        if (!*host) return {};
        s += "@";
        s += host;
    }
    if (s.front() == '@' || s.back() == '@') return {};
    return s;
}

// Appends to out in file order; a later "parent" line replaces an earlier one.
bool child_read(const std::string& child, ChildFile& out) {
    std::vector<std::string> lines;
    if (!read_lines(user_file(child), lines)) return false;
    for (const std::string& l : lines) {
        if (starts(l, "parent ")) out.parent = l.substr(7);
        else if (starts(l, "af: ")) out.accept_from.push_back(l.substr(4));
        else if (starts(l, "rf: ")) out.reject_from.push_back(l.substr(4));
    }
    return true;
}

// Both checks must hold. The parent line's bare address is compared with parent_address()
// regardless of case.
int file_check_parent(const std::string& child) {
    bool mine = false;
    for (const std::string& c : xu.children)
        if (lc_equal(c, child)) mine = true;
    if (!mine) return 0;
    ChildFile f;
    if (!child_read(child, f)) return 0;
    return lc_equal(user_bare_addr(f.parent), parent_address()) ? 1 : 0;
}

int child_rewrite(const std::string& child, const ChildFile& lists, bool release) {
    std::vector<std::string> lines;
    if (!read_lines(user_file(child), lines)) {
        f_error("%s", lang_get("Can't open user.dat for child - they should login first"));
        return 0;
    }
    std::vector<std::string> out;
    // Drops every line beginning "af:", "rf:" or "parent", including forms without the space that
    // child_read needs.
    for (const std::string& l : lines)
        if (!starts(l, "af:") && !starts(l, "rf:") && !starts(l, "parent")) out.push_back(l);
    // On release, the lists and the parent line are removed and nothing is added.
    if (!release) {
        for (const std::string& a : lists.accept_from) out.push_back("af: " + one_line(a));
        for (const std::string& r : lists.reject_from) out.push_back("rf: " + one_line(r));
        out.push_back("parent " + one_line(lists.parent));
    }
    return write_child(child, out);
}

// Keeps every line and adds one more, without checking for duplicates.
int child_append(const std::string& child, const std::string& line) {
    std::vector<std::string> lines;
    if (!read_lines(user_file(child), lines)) {
        imsg("r_child_ar: Cant append to child's user.dat %s: %s", child.c_str(), strerror(errno));
        f_error(lang_get("Can't append to child's user.dat %s: %s"), child.c_str(), strerror(errno));
        return 0;
    }
    lines.push_back(one_line(line));
    return write_child(child, lines);
}
