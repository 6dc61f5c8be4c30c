// The Porter settings file: "key value" lines ended by CR LF, comments and
// blank lines between the lists. The assistant reads the same file, so the
// keys and their order stay as they are.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/file_replace.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/filter/porter.h"

namespace {

// Longest line taken from a file. The buffer holds this many bytes plus the newline and the NUL,
// so a line of exactly 4095 characters still arrives whole.
constexpr size_t kLineMax = 4095;  // longest line taken from a file
constexpr int kWriteTries = 5;

using List = std::vector<std::string> PorterUser::*;

// The lists in file order: their key and the comment line before them.
struct ListKey {
    const char* key;
    const char* comment;
    List list;
};
// Order here is file order: puser_text writes each list's comment line, then one "key item" line
// per item. parse_line maps each key back to its list, trying kNumbers and kTrailing first, so a
// key repeated across the tables reaches only the first.
const ListKey kLists[] = {
    {"offer", "# Introduction Offer", &PorterUser::offer},
    {"mpoh", "# Message Placed on Hold", &PorterUser::mpoh},
    {"report", "# Porter Report", &PorterUser::report},
    {"nir", "# Notification of Introduction Received", &PorterUser::nir},
    {"nirm", "# Notification of Introduction Received (no Messages)", &PorterUser::nirm},
    {"ifoa", "# Inform Friend of Acceptance", &PorterUser::inform_friend},
    {"friend", "# List of Friends", &PorterUser::friends},
    {"gen_friend", "# List of Generic Friends", &PorterUser::wild_friends},
    {"hostile", "# List of Hostiles", &PorterUser::hostile},
    {"gen_hostile", "# List of Generic Hostiles", &PorterUser::wild_hostile},
};

using Number = long PorterUser::*;
struct NumberKey {
    const char* key;
    Number number;
};
// The numbers before the lists, then the two written after them.
const NumberKey kNumbers[] = {
    {"last_check", &PorterUser::last_check},   {"check_mins", &PorterUser::check_mins},
    {"last_report", &PorterUser::last_report}, {"report_days", &PorterUser::report_days},
    {"hold_days", &PorterUser::hold_days},     {"hostiles_removed", &PorterUser::hostiles_removed},
    {"current_held", &PorterUser::current_held}, {"intros_sent", &PorterUser::intros_sent},
};
// These are written after the intro_header lines, while kNumbers follow smtp_address. parse_line
// accepts them wherever they appear.
const NumberKey kTrailing[] = {{"report_id", &PorterUser::report_id}, {"offer_id", &PorterUser::offer_id}};

// A value written on one line: line breaks become blanks.
std::string one_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

void add_intro(PorterUser& p, std::string_view value) {
    char address[PORTER_FIELD_MAX + 1];
    long sent = 0, type = 0, ref = 0;
    std::string v(value);
    // The value is "address sent type ref". The address ends at the first blank and is at most 511
    // bytes, and missing numbers stay 0, so "a@b 100" gives sent 100, type 0, ref 0. Only a value
    // with no address at all is refused.
    if (sscanf(v.c_str(), "%511s %ld %ld %ld", address, &sent, &type, &ref) < 1) {
        imsg("Could not add 'intro_header' to list\n");
        return;
    }
    p.intro_data.push_back(PorterIntro{address, sent, type, ref});
}

void parse_line(PorterUser& p, std::string_view line) {
    // The key is everything before the first blank and the value is everything after it, further
    // blanks included. A line with no blank sets nothing; a comment line gets key "#" and matches
    // nothing below.
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return;
    std::string_view key = line.substr(0, sp), value = line.substr(sp + 1);
    if (key == "smtp_address") {
        p.smtp_address = std::string(value.substr(0, PORTER_FIELD_MAX));
        return;
    }
    if (key == "intro_header") return add_intro(p, value);
    for (const auto& n : kNumbers)
        if (key == n.key) {
            // atol gives 0 for a value that is not a number, and a key repeated in the file keeps
            // its last value.
            p.*n.number = atol(std::string(value).c_str());
            return;
        }
    for (const auto& n : kTrailing)
        if (key == n.key) {
            p.*n.number = atol(std::string(value).c_str());
            return;
        }
    // Lists are appended to, not replaced, so reading a second file into the same record adds its
    // items after the first's.
    for (const auto& l : kLists)
        if (key == l.key) {
            (p.*l.list).emplace_back(value);
            return;
        }
    // Anything else (the comment lines) is not a setting.
}

}  // namespace

void puser_clear(PorterUser& p) {
    // smtp_address and the numbers keep their values.
    for (const auto& l : kLists) (p.*l.list).clear();
    p.intro_data.clear();
}

void puser_init(PorterUser& p) { p = PorterUser{}; }

int puser_read(PorterUser& p, const std::string& path) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return 0;
    char buf[kLineMax + 2];
    while (fgets(buf, sizeof buf, f)) {
        size_t n = strlen(buf);
        bool whole = n > 0 && buf[n - 1] == '\n';
        if (!whole) {  // an overlong line: the rest is not a line of its own
            int c;
            // The tail is thrown away, so only the first 4096 bytes of an overlong line are
            // parsed. A last line without a newline ends this loop at once on EOF.
            while ((c = getc(f)) != EOF && c != '\n') {
            }
        }
        while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) n--;
        parse_line(p, std::string_view(buf, n));
    }
    fclose(f);
    // This is 1 whenever the file opened, even if it held no setting.
    return 1;
}

std::string puser_text(const PorterUser& p, const char* writer) {
    std::string out;
    // Every line, values included, passes through one_line, so a CR or LF inside a value cannot
    // start a line that the reader would take as another key.
    auto line = [&out](const std::string& s) { out += one_line(s) + "\r\n"; };
    line(std::string("# ini file written by ") + writer);
    line("# library: porter settings 1.0");
    line("");
    line("# Lines starting with # are comments");
    line("");
    line("smtp_address " + p.smtp_address);
    for (const auto& n : kNumbers) line(std::string(n.key) + " " + std::to_string(p.*n.number));
    for (const auto& l : kLists) {
        line("");
        line(l.comment);
        for (const std::string& item : p.*l.list) line(std::string(l.key) + " " + item);
    }
    line("");
    line("# Introduction Offers");
    for (const PorterIntro& i : p.intro_data)
        line("intro_header " + i.address + " " + std::to_string(i.sent) + " " + std::to_string(i.type) + " " +
             std::to_string(i.ref));
    for (const auto& n : kTrailing) line(std::string(n.key) + " " + std::to_string(p.*n.number));
    return out;
}

int puser_write(PorterUser& p, const std::string& path, const char* writer) {
    if (!p.pui_changed) return 1;
    const std::string text = puser_text(p, writer);
    // The temporary file sits in the target's directory, or the current one when path has no '/'.
    // It is named by process id so two processes writing at once do not share it.
    const std::string tmp = path.substr(0, path.rfind('/') + 1) + "puser_" + std::to_string(getpid()) + ".tmp";
    for (int attempt = 1;; attempt++) {
        if (file_replace(path, tmp, text)) {
            // This is cleared only on success: a call after a failure tries again, while one after
            // a success writes nothing.
            p.pui_changed = false;
            return 1;
        }
        if (errno == ENOENT) return 0;  // no user directory: nothing to retry
        if (attempt >= kWriteTries) {
            emsg("Cannot write puser data (%s) (%s)", path.c_str(), strerror(errno));
            return 0;
        }
        usleep(100000);
    }
}

std::string puser_file(std::string_view user) { return user_dir(user) + "/puser.dat"; }
std::string puser_default() { return file_work("pdefault.dat"); }
