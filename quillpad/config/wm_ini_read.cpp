// Settings file: where it is looked for, and how its lines are read.
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lib/host_port.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"

namespace {

// Each line read is cut to at most 511 bytes before its key and value are taken from it.
constexpr size_t kLineMax = 511;

// Deleter for File, so the settings file is closed on every return from ini_read_file.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Only space and tab separate words; CR and LF are not blanks here.
bool blank(char c) { return c == ' ' || c == '\t'; }

// Next word of `s` from `pos` (blanks and tabs separate); pos moves past it.
std::string next_word(std::string_view s, size_t& pos) {
    while (pos < s.size() && blank(s[pos])) pos++;
    // When only blanks remain, the word is empty and pos ends at the end of s.
    size_t start = pos;
    while (pos < s.size() && !blank(s[pos])) pos++;
    return std::string(s.substr(start, pos - start));
}

// A pos past the end is clamped to the size, so the result is empty rather than substr throwing.
std::string rest_of(std::string_view s, size_t pos) { return trim_spaces(s.substr(std::min(pos, s.size()))); }

void read_auto_login(std::string_view v) {
    size_t pos = 0;
    std::string num = next_word(v, pos);
    int n = atoi(num.c_str());
    if (n < 1 || n > 10) {
        imsg("faulty auto_login line n = %d", n);
        return;
    }
    IniAutoLogin& slot = ini.auto_login[n];
    slot.url = next_word(v, pos);
    slot.path = next_word(v, pos);
    slot.extra = next_word(v, pos);
}

// header "text" var value   (a leading "!" in the text negates)
void read_match(std::string_view v) {
    // Example: `From "!spam" color red` gives header "From", text "spam", negate true, var
    // "color", value "red". The line is dropped when the header, either quote or the var is
    // missing. The quotes let the text hold blanks, but the text cannot hold a quote.
    size_t pos = 0;
    IniMatch m;
    m.header = next_word(v, pos);
    size_t q1 = v.find('"', pos);
    if (m.header.empty() || q1 == std::string_view::npos) return;
    size_t q2 = v.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return;
    m.text = std::string(v.substr(q1 + 1, q2 - q1 - 1));
    if (!m.text.empty() && m.text[0] == '!') {
        m.negate = true;
        m.text.erase(0, 1);
    }
    pos = q2 + 1;
    m.var = next_word(v, pos);
    if (m.var.empty()) return;
    m.value = rest_of(v, pos);
    // Inserting at the front keeps the newest-first order of ini.matches.
    ini.matches.insert(ini.matches.begin(), std::move(m));
}

// first last dir   or   first-last dir
void read_work(std::string_view v) {
    // "a-m /home/am" and "a m /home/am" both give first "a", last "m", dir "/home/am". The first
    // word stops at '-', and the dir is the rest of the line, so it may hold blanks.
    size_t pos = 0;
    while (pos < v.size() && blank(v[pos])) pos++;
    size_t start = pos;
    while (pos < v.size() && !blank(v[pos]) && v[pos] != '-') pos++;
    IniWork w;
    w.first = std::string(v.substr(start, pos - start));
    while (pos < v.size() && blank(v[pos])) pos++;
    // The dash is optional and may follow blanks.
    if (pos < v.size() && v[pos] == '-') pos++;
    w.last = next_word(v, pos);
    w.dir = rest_of(v, pos);
    if (w.first.empty() || w.last.empty() || w.dir.empty()) return;
    ini.work.push_back(std::move(w));
}

// Format "n path" with n from 1 to 29. Clearing the expanded flag makes a new path get its
// "$templates" replaced again.
void read_tpl_set(std::string_view v) {
    size_t pos = 0;
    std::string num = next_word(v, pos);
    int n = atoi(num.c_str());
    std::string path = rest_of(v, pos);
    if (n < 1 || n > 29 || path.empty()) return;
    ini.tpl_sets[n] = path;
    ini.tpl_set_expanded[n] = false;
}

// The value names an environment variable whose content becomes ini.vhost. From here on, later
// "vhost" blocks of the same file are compared with it. The host is lowercased and capped at 255
// characters, and is ignored when empty or when host_name_text rejects it.
void read_vhost_match(std::string_view v) {
    size_t pos = 0;
    std::string var = next_word(v, pos);
    const char* host = getenv(var.c_str());
    if (!host || !*host || !host_name_text(host)) return;  // often the request's Host header
    std::string h(host, strnlen(host, 255));
    for (char& c : h) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ini.vhost = h;
    ini.vhost_matched = h;
}

// Repeated body_add lines build up, joined by CRLF. ini_read_file resets this value at the start
// of each read.
void read_body_add(const std::string& value) {
    std::optional<std::string>& cur = ini.values[I_BODY_ADD];
    if (!cur || cur->empty())
        cur = value;
    else
        *cur += "\r\n" + value;
}

}  // namespace

// Returns 0 and leaves every setting untouched when the file cannot be opened; config_file is only
// set on success.
int ini_read_file(const char* path) {
    File f(fopen(path, "r"));
    if (!f) return 0;
    ini.config_file = path;
    ini.values[I_BODY_ADD].reset();
    // Structured lists are rebuilt by each read, so the second read of a
    // request (final virtual host) does not duplicate entries.
    ini.matches.clear();
    ini.work.clear();
    ini.auto_login = {};

    // True from a "vhost X" line whose X differs from ini.vhost until the next "vend". Blocks do
    // not nest, and each vhost line decides again.
    bool skipping = false;
    char* raw = nullptr;
    size_t cap = 0;
    ssize_t len;
    // getline grows raw as needed; it is freed once after the loop. lineno counts from 0.
    for (int lineno = 0; (len = getline(&raw, &cap, f.get())) >= 0; lineno++) {
        std::string line(raw, std::min(static_cast<size_t>(len), kLineMax));
        size_t end = 0;
        while (end < line.size() && !blank(line[end]) && line[end] != '\r' && line[end] != '\n') end++;
        std::string key = line.substr(0, end);
        for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (key.empty() || key[0] == '#') continue;

        // One separator character after the key is skipped. A key that ended at CR or LF has no
        // value.
        std::string_view after = std::string_view(line).substr(std::min(end + 1, line.size()));
        if (end < line.size() && (line[end] == '\r' || line[end] == '\n')) after = {};
        size_t nl = after.find_first_of("\n");
        if (nl != std::string_view::npos) after = after.substr(0, nl);

        if (key == "vhost") {
            size_t pos = 0;
            // Only the first word after "vhost" is compared, exactly, with ini.vhost.
            skipping = next_word(trim_spaces(after), pos) != ini.vhost;
            continue;
        }
        if (key == "vend") {
            skipping = false;
            continue;
        }
        // Lines inside a skipped block are not looked up, so unknown keys there raise no error.
        if (skipping) continue;
        int k = ini_find(key.c_str());
        if (k < 0) {
            emsg(lang_get("E24: Unknown ini file setting line %d {%s} \n"), lineno, key.c_str());
            continue;
        }
        std::string value = trim_spaces(after);
        // A key with an empty value keeps whatever value it had before.
        if (value.empty()) continue;
        // Structured keys are parsed and their raw text is also stored below. body_add uses
        // continue so its joined value is not overwritten with the single line.
        switch (k) {
            case I_VHOST_MATCH: read_vhost_match(value); break;
            case I_AUTO_LOGIN: read_auto_login(value); break;
            case I_MATCH: read_match(value); break;
            case I_WORK: read_work(value); break;
            case I_TPL_SET: read_tpl_set(value); break;
            case I_BODY_ADD: read_body_add(value); continue;
            case I_DOMAIN: ini.domain_defaulted = false; break;
            default: break;
        }
        // A later line for the same key replaces an earlier one.
        ini.values[k] = value;
    }
    free(raw);
    return 1;
}

// Built from the current xroot and rootname, so the list is only right after ini_setprogram has
// run.
std::array<std::string, 4> ini_search_paths() {
    return {ini.xroot + "/" + ini.rootname + ".ini", ini.rootname + ".ini", "/etc/" + ini.rootname + ".ini",
            "/etc/" + ini.rootname + "/" + ini.rootname + ".ini"};
}

// The lowercased vhost is stored before any file is read, so vhost blocks compare against it; a
// null vhost acts as "". Only the first file that opens is read.
int ini_read(const char* program_path, const char* vhost) {
    ini_setprogram(program_path);
    std::string v = vhost ? vhost : "";
    for (char& c : v) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ini.vhost = v.substr(0, 255);
    // Cleared so a vhost_match from an earlier read does not carry over.
    ini.vhost_matched.clear();

    // Beside the program, the current directory, /etc, and last the directory
    // of its own under /etc that a packaged installation keeps its settings in.
    const std::array<std::string, 4> paths = ini_search_paths();
    bool found = false;
    for (size_t i = 0; i < paths.size() && !found; i++) {
        if (i + 1 < paths.size())
            imsg("Looking in (%s) for ini file\n", paths[i].c_str());
        else
            imsg("Last resort, looking in (%s) for ini file\n", paths[i].c_str());
        found = ini_read_file(paths[i].c_str());
    }
    if (!found) {
        // The places looked in go to the log only: a visitor learns no paths.
        do_content();
        tmsg(lang_get("E21: Unable to find ini file in {%s} %s\n"), paths[1].c_str(), g.gbr.c_str());
        tmsg(lang_get("E23: Also looked in {%s} %s and {%s} %s and {%s} %s\n"), paths[0].c_str(),
             g.gbr.c_str(), paths[2].c_str(), g.gbr.c_str(), paths[3].c_str(), g.gbr.c_str());
        emsg("%s", lang_get("E21: Unable to find ini file"));
        return 0;
    }
    // Defaults fill only keys the file left unset, and only after a file was read.
    ini_fill_defaults();
    return 1;
}
