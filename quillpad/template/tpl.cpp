// Showing template files: opening (frames variants, template sets), reading
// lines, splitting directives off and processing each segment.
#include "quillpad/template/tpl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/error_step.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/vars.h"

TplState tpl;

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Includes nest at most this deep, so that a file including itself (or a
// variable naming the including file) cannot recurse without end.
constexpr int kMaxIncludeDepth = 16;
// Files included by one request. The depth bound alone lets a file that
// includes itself twice expand 2^16 times; the shipped pages include two
// or three, and a page of 250 list rows that each include one stays below.
constexpr int kMaxIncludes = 500;
int include_depth = 0;

struct Directive {
    const char* word;
    int markers;  // "%%" markers including the opening one
};

constexpr Directive kDirectives[] = {
    {"ifdef", 3},      {"ifndef", 3},      {"ifinstr", 4},     {"ifninstr", 4},
    {"ifequal", 4},    {"ifnequal", 4},    {"else", 2},        {"endif", 2},
    {"set", 4},        {"include", 3},     {"begin_list", 2},  {"end_list", 2},
    {"begin_flist", 2}, {"end_flist", 2},  {"begin_rules", 2}, {"end_rules", 2},
    {"show_item", 2},  {"quote_body", 2},  {"quote_sbody", 2}, {"abook", 2},
    {"tolist", 2},
};

bool is_if_word(std::string_view w) {
    return w == "ifdef" || w == "ifndef" || w == "ifinstr" || w == "ifninstr" || w == "ifequal" ||
           w == "ifnequal";
}

// The end of the directive that starts at line[p] (an opening "%%"), or npos
// when there is none there or its closing markers are missing.
size_t directive_end(const std::string& line, size_t p) {
    size_t body = p + 2;
    if (line.compare(body, 3, "do(") == 0) {
        size_t close = line.find(")%%", body + 3);
        return close == std::string::npos ? std::string::npos : close + 3;
    }
    size_t close = line.find("%%", body);
    if (close == std::string::npos) return std::string::npos;
    std::string_view token(line.data() + body, close - body);
    for (const auto& d : kDirectives) {
        if (token == d.word) {
            size_t end = close + 2;
            for (int m = 2; m < d.markers; m++) {
                size_t next = line.find("%%", end);
                if (next == std::string::npos) return std::string::npos;
                end = next + 2;
            }
            return end;
        }
    }
    // A variable whose name begins with a directive word is split off too.
    for (const auto& d : kDirectives)
        if (token.starts_with(d.word)) return close + 2;
    return std::string::npos;
}

// The marker-separated fields of a directive segment: "%%a%%b%%c%%" gives
// {"a", "b", "c"}.
std::vector<std::string> fields_of(const std::string& seg) {
    std::vector<std::string> out;
    size_t p = 2;
    while (p < seg.size()) {
        size_t q = seg.find("%%", p);
        if (q == std::string::npos) break;
        out.push_back(seg.substr(p, q - p));
        p = q + 2;
    }
    return out;
}

void append_capped(std::string& buf, std::string_view text, size_t cap) {
    if (buf.size() >= cap) return;
    buf.append(text.substr(0, cap - buf.size()));
}

// Inside a list, folder-list or rules section: lines are gathered (up to
// cap characters) until the section's end marker, which hands them to the
// section's writer.
void collect_section(std::string_view seg, std::string_view end_marker, std::string& buf, size_t cap,
                     std::string_view line_end, void (*show)()) {
    if (seg == end_marker) {
        tpl.mode = TplMode::normal;
        show();
        return;
    }
    append_capped(buf, seg, cap);
    append_capped(buf, line_end, cap);
}

void do_include(const std::string& arg) {
    std::string file = arg;
    if (!file.empty() && file[0] == '$') file = var_find(file.c_str() + 1);
    tpl_show_file(file.c_str());
}

// Normal mode: run a directive, or substitute variables.
std::string replace_normal(const std::string& seg) {
    if (seg.compare(0, 5, "%%do(") == 0 && seg.size() >= 8 && seg.ends_with(")%%")) {
        tpl_do(seg.substr(5, seg.size() - 8).c_str());
        return {};
    }
    std::vector<std::string> f = seg.compare(0, 2, "%%") == 0 ? fields_of(seg) : std::vector<std::string>{};
    const std::string word = f.empty() ? std::string() : f[0];
    auto arg = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };

    if (word == "else") {
        tpl.mode = TplMode::skipping;
        tpl.depth = 1;
        return {};
    }
    if (is_if_word(word) && f.size() >= (word == "ifdef" || word == "ifndef" ? 2u : 3u)) {
        std::string value = var_find(arg(1).c_str());
        bool truth;
        if (word == "ifdef") truth = !value.empty();
        else if (word == "ifndef") truth = value.empty();
        else if (word == "ifinstr") truth = value.find(arg(2)) != std::string::npos;
        else if (word == "ifninstr") truth = value.find(arg(2)) == std::string::npos;
        else if (word == "ifequal") truth = value == arg(2);
        else truth = value != arg(2);
        if (!truth) {
            tpl.mode = TplMode::skipping;
            tpl.depth = 1;
        }
        return {};
    }
    if (word == "endif") return {};
    if (word == "set" && f.size() >= 3) {
        var_set(arg(1).c_str(), arg(2).c_str());
        return {};
    }
    if (word == "include" && f.size() >= 2) {
        do_include(arg(1));
        return {};
    }
    if (word == "quote_sbody" && f.size() == 1) {
        const char* sbody = form_find("sbody");
        if (*sbody)
            tpl_write(text_encode4(sbody));
        else
            tpl_show_quoted("<br>");
        return {};
    }
    if (word == "quote_body" && f.size() == 1) {
        tpl_show_quoted("\n");
        return {};
    }
    if (word == "show_item" && f.size() == 1) {
        tpl_show_item(false, "\n");
        return {};
    }
    if (word == "begin_list" && f.size() == 1) {
        tpl.item_tpl.clear();
        tpl.mode = TplMode::list;
        return {};
    }
    if (word == "begin_flist" && f.size() == 1) {
        tpl.item_tpl.clear();
        tpl.mode = TplMode::flist;
        return {};
    }
    if (word == "begin_rules" && f.size() == 1) {
        tpl.mode = TplMode::rules;
        return {};
    }
    if (word == "abook" && f.size() == 1) {
        const char* book = var_find("abook_edit");
        if (*book) tpl_show_abook(book);
        return {};
    }
    if (word == "tolist" && f.size() == 1) return var_page("tolist");
    return tpl_replace_vars(seg);
}

// The exact directive word of a segment, or empty.
std::string word_of(const std::string& seg) {
    if (seg.compare(0, 2, "%%") != 0) return {};
    size_t q = seg.find("%%", 2);
    if (q == std::string::npos) return {};
    return seg.substr(2, q - 2);
}

// Reads a template file line by line and processes it. In an include every
// segment's result is followed by a newline, also when it is empty.
void process_file(FILE* f, bool include) {
    char buf[512];
    while (fgets(buf, sizeof buf, f)) {
        size_t n = strlen(buf);
        size_t cut = strcspn(buf, "\r\n");
        bool line_end = cut < n;
        std::string line(buf, cut);
        line = fix_bars(std::move(line));
        for (const auto& seg : ifish(line)) {
            std::string out = tpl_replace(seg);
            if (include) {
                tpl_write(out);
                gwrite("\n");
            } else if (!out.empty()) {
                tpl_write(out);
            }
        }
        if (line_end && !include) gwrite("\n");
    }
}

std::string ext() { return g.gwml ? "wml" : "tpl"; }

// The number of the template set whose directory is dir (0 when none).
int set_number_of(const std::string& dir) {
    std::string main = wm_ini_get(I_TEMPLATES);
    for (int i = 1; i < static_cast<int>(ini.tpl_sets.size()); i++) {
        std::string s = ini.tpl_sets[i];
        if (s.compare(0, 10, "$templates") == 0) s = main + s.substr(10);
        if (!s.empty() && s == dir) return i;
    }
    return 0;
}

}  // namespace

std::string tpl_dir() {
    if (tpl.set_dropped) return wm_ini_get(I_TEMPLATES);
    return get_tpl_dir();
}

static std::string join_path(const std::string& dir, std::string_view name) {
    std::string p = dir;
    if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
    p += name;
    return p;
}

std::string file_tpl(const char* name) { return join_path(tpl_dir(), name ? name : ""); }

bool tpl_name_ok(std::string_view name) {
    if (name.empty()) return false;
    if (name.find("..") != std::string_view::npos) return false;
    if (name[0] == '/' || name.find('\\') != std::string_view::npos) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32) return false;
    return true;
}

std::string fix_bars(std::string line) {
    const char* sep = wm_ini_get(I_SEPARATOR);
    if (strlen(sep) < 2) return line;
    const char a = sep[0], b = sep[1];
    if (a == '%' && b == '%') return line;
    for (size_t i = 0; i + 1 < line.size(); i++) {
        if (line[i] != a || line[i + 1] != b) continue;
        bool blank_before = i > 0 && line[i - 1] == ' ';
        bool blank_after = i + 2 < line.size() && line[i + 2] == ' ';
        if (blank_before && blank_after) continue;
        line[i] = '%';
        line[i + 1] = '%';
        i++;
    }
    return line;
}

std::vector<std::string> ifish(const std::string& line) {
    std::vector<std::string> segs;
    std::string rest = line;
    while (!rest.empty()) {
        size_t start = std::string::npos, end = std::string::npos;
        for (size_t q = rest.find("%%"); q != std::string::npos; q = rest.find("%%", q + 1)) {
            end = directive_end(rest, q);
            if (end != std::string::npos) {
                start = q;
                break;
            }
        }
        if (start == std::string::npos) {
            segs.push_back(rest);
            break;
        }
        if (start > 0) segs.push_back(rest.substr(0, start));
        segs.push_back(rest.substr(start, end - start));
        rest.erase(0, end);
    }
    if (segs.empty()) segs.emplace_back();
    return segs;
}

std::string tpl_replace(const std::string& seg) {
    switch (tpl.mode) {
        case TplMode::normal:
            return replace_normal(seg);
        case TplMode::skipping: {
            std::string w = word_of(seg);
            if (is_if_word(w)) {
                tpl.depth++;
            } else if (w == "endif") {
                if (--tpl.depth <= 0) {
                    tpl.depth = 0;
                    tpl.mode = TplMode::normal;
                }
            } else if (w == "else" && tpl.depth == 1) {
                tpl.depth = 0;
                tpl.mode = TplMode::normal;
            }
            return {};
        }
        case TplMode::list:
            collect_section(seg, "%%end_list%%", tpl.item_tpl, 3998, "\n", tpl_show_list);
            return {};
        case TplMode::flist:
            collect_section(seg, "%%end_flist%%", tpl.item_tpl, 3999, "", tpl_show_flist);
            return {};
        case TplMode::rules:
            collect_section(seg, "%%end_rules%%", tpl.rules_tpl, 3999, "", tpl_show_rules);
            return {};
    }
    return {};
}

void tpl_write(std::string_view text) {
    if (text.empty()) return;
    const char* add = wm_ini_get(I_ADD_HEADER);
    if (tpl.saw_head && !tpl.header_added && *add) {
        tpl.header_added = true;
        gwrite(add);
        gwrite("\n");
    }
    gwrite(text);
    if (!tpl.saw_head && text.find("<head") != std::string_view::npos) tpl.saw_head = true;
}

int tpl_show_file(const char* name) {
    std::string path = file_tpl(name);
    // The page names the include (it may come from the request, so encoded);
    // only the log has the path.
    auto missing = [&]() {
        tmsg("Include file missing {%s}\n", path.c_str());
        gprintf("Include file missing {%s} %s\n", value_encode(name ? name : "").c_str(), g.gbr.c_str());
        return 0;
    };
    if (!name || !tpl_name_ok(name)) return missing();
    if (include_depth >= kMaxIncludeDepth) {
        tmsg("Includes nested too deep at {%s}\n", path.c_str());
        emsg("Includes nested too deep at {%s}\n", value_encode(name).c_str());
        return 0;
    }
    if (tpl.includes >= kMaxIncludes) {
        if (tpl.includes++ == kMaxIncludes) lmsg("More than %d included files in one page; {%s} and later ones left out", kMaxIncludes, path.c_str());
        return 0;
    }
    tpl.includes++;
    File f(fopen(path.c_str(), "r"));
    if (!f) return missing();
    include_depth++;
    process_file(f.get(), true);
    include_depth--;
    return 1;
}

// Opens the page's file: the frames variant first, then the plain file, then
// the main templates when the user's set lacks it.
static File open_page(const std::string& name, std::string& path) {
    const bool frames = g.xisframes && name != "frame";
    if (frames) {
        path = file_tpl((name + "f." + ext()).c_str());
        if (FILE* f = fopen(path.c_str(), "r")) return File(f);
    }
    path = file_tpl((name + "." + ext()).c_str());
    if (FILE* f = fopen(path.c_str(), "r")) return File(f);
    int err = errno;
    std::string dir = tpl_dir();
    std::string main = wm_ini_get(I_TEMPLATES);
    if (!tpl.set_dropped && dir != main) {
        // For the administrator only: the visitor gets the main set's page,
        // and no server path.
        if (!(g.xisframes && name == "frame"))
            lmsg("Can't open %s from template set %d.. Reverting to main templates. File Error: %s\n",
                 path.c_str(), set_number_of(dir), strerror(err));
        tpl.set_dropped = true;
        return open_page(name, path);
    }
    errno = err;
    return File(nullptr);
}

// A template that cannot be read: the log says which file and why; the
// visitor learns only that the page is missing, never a server path.
static int cannot_open(const std::string& name, const std::string& path, int err) {
    tmsg("Cannot open {%s} check your templates setting in your .ini file is correct and that "
         "this file is readable by the web server user code: %s\n",
         path.c_str(), strerror(err));
    gprintf("%s {%s}%s", lang_get("This page is not available:"), value_encode(name).c_str(), g.gbr.c_str());
    return 0;
}

int tpl_show(const char* name_in) {
    if (!name_in || !*name_in) {
        f_error("Null template file name");
        return 0;
    }
    std::string name = name_in;
    if (*form_find("process") && name != "error" && !tpl.held_back) {
        tpl.held_back = true;
        return 1;
    }
    const char* page = form_find("page");
    if (*page && name != "error") name = page;
    if (!tpl_name_ok(name)) {
        f_error("Invalid template file name %s", name.c_str());
        return 0;
    }
    do_content();
    tpl_init();
    f_error_vars();
    var_set_text("page", name.c_str());

    std::string path;
    File f = open_page(name, path);
    if (!f) return cannot_open(name, path, errno);
    log_tpl_stat(name.c_str());
    process_file(f.get(), false);
    tpl.template_shown = true;
    qlog.page_shown = true;
    return 1;
}

int tpl_show_tpl(const char* name) {
    if (!name || !*name) {
        f_error("Null template file name");
        return 0;
    }
    if (!tpl_name_ok(name)) {
        f_error("Invalid template file name %s", name);
        return 0;
    }
    do_content();
    std::string path = file_tpl((std::string(name) + "." + ext()).c_str());
    File f(fopen(path.c_str(), "r"));
    if (!f) return cannot_open(name, path, errno);
    char buf[512];
    while (fgets(buf, sizeof buf, f.get())) gwrite(text_encode4(buf));
    tpl.template_shown = true;
    qlog.page_shown = true;
    return 1;
}

int f_show() {
    const char* page = form_find("page");
    if (!*page) return 0;
    return tpl_show(page);
}
