// Language file: translations of user texts, keyed by the full English text.
#include "quillpad/config/lang.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "quillpad/config/log.h"

namespace {

constexpr size_t kMaxPairs = 1000;
constexpr size_t kLineMax = 511;

struct LangState {
    // Texts handed out stay valid until exit, even after another file replaces
    // the table, so the store only grows.
    std::deque<std::string> store;
    std::unordered_map<std::string, const std::string*> table;
    std::string last_path;
    bool english_only = false;
    bool file_read = false;
};
LangState lang;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// One line without its line end (LF, CR), at most kLineMax characters; false at end of file.
bool read_line(FILE* f, std::string& out) {
    char* raw = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&raw, &cap, f);
    if (n < 0) {
        free(raw);
        return false;
    }
    out.assign(raw, static_cast<size_t>(n));
    free(raw);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.size() > kLineMax) out.resize(kLineMax);
    return true;
}

// The conversions of a printf format, each as its flags, width, precision,
// length and conversion letter ("%%" is none). Translations are used as
// formats, so one whose conversions differ from the English text's would read
// arguments that were never passed.
std::vector<std::string> conversions(std::string_view f) {
    std::vector<std::string> out;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%') continue;
        size_t start = ++i;
        if (i < f.size() && f[i] == '%') continue;
        while (i < f.size() && strchr("-+ #0'123456789.*$hlLqjzt", f[i])) i++;
        out.emplace_back(f.substr(start, i < f.size() ? i - start + 1 : i - start));
    }
    return out;
}

// A translation may replace a text when it takes the same arguments (or the
// first of them: a value left unused is harmless), and asks for no width or
// precision argument, no numbered argument and no "%n".
bool same_conversions(std::string_view english, std::string_view translated) {
    std::vector<std::string> e = conversions(english), t = conversions(translated);
    if (t.size() > e.size() || !std::equal(t.begin(), t.end(), e.begin())) return false;
    for (const std::string& c : t)
        if (c.find_first_of("*$") != std::string::npos || c.empty() || c.back() == 'n') return false;
    return true;
}

}  // namespace

std::string slashn(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
            out += text[i + 1] == 'n' ? '\n' : '\r';
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

void lang_english() { lang.english_only = true; }

int lang_read(const char* path) {
    if (!path || !*path) {
        lang.english_only = true;
        return 0;
    }
    if (lang.file_read && lang.last_path == path) return 1;
    lang.last_path = path;
    lang.table.clear();
    lang.file_read = false;
    std::unique_ptr<FILE, FileCloser> f(fopen(path, "r"));
    if (!f) {
        emsg("Could not open language file %s\n", path);
        lang.english_only = true;
        return 0;
    }
    std::string english, translated;
    while (lang.table.size() < kMaxPairs && read_line(f.get(), english)) {
        if (!english.empty() && english[0] == '#') continue;
        if (english.empty()) break;  // an empty line ends the file
        if (!read_line(f.get(), translated)) translated.clear();
        std::string key = slashn(english);
        if (lang.table.count(key)) continue;  // the first translation of a text wins
        std::string text = slashn(translated);
        if (!same_conversions(key, text)) {
            lmsg("Language file %s: the translation of {%s} does not take the same values; not used",
                 path, english.c_str());
            continue;
        }
        lang.store.push_back(std::move(text));
        lang.table.emplace(std::move(key), &lang.store.back());
    }
    lang.file_read = true;
    lang.english_only = false;
    return 1;
}

const char* lang_find(const char* text) {
    if (!text) return "";
    if (!*text) return "";
    auto it = lang.table.find(text);
    if (it != lang.table.end()) return it->second->c_str();
    imsg("No language translation for %s\n tried %d", text, static_cast<int>(lang.table.size()));
    return text;
}

const char* lang_get(const char* text) {
    if (!text) return "";
    if (lang.english_only) return text;
    if (!lang.file_read) {
        // Texts translated while the settings are still being read (their
        // own error messages) come out in English; logged, not shown.
        imsg("lang_get was called before lang_read\n");
        return text;
    }
    auto it = lang.table.find(text);
    if (it != lang.table.end() && !it->second->empty()) return it->second->c_str();
    return text;
}

void lang_reset_for_tests() { lang = LangState{}; }
