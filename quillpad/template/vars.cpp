// The variable table and the substitution of references in template text.
#include "quillpad/template/vars.h"

#include <cstring>

#include "quillpad/config/log.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/hostile_value.h"

VarTable vars;

static int var_index(std::string_view name) {
    auto it = vars.where.find(name);
    return it == vars.where.end() ? -1 : it->second;
}

static bool var_store(const char* name, const char* value, VarTable::Kind kind) {
    if (!value) return false;
    if (!name) {
        emsg("Attempt to set NULL variable \n");
        return false;
    }
    int i = var_index(name);
    if (i >= 0) {
        vars.values[i] = value;
        vars.kinds[i] = kind;
        return true;
    }
    if (vars.nvar >= kMaxVars) {
        // The value may be request text: the log gets the name only.
        emsg("Too many var_sets %d %s \n", vars.nvar, name);
        return false;
    }
    vars.names.emplace_back(name);
    vars.values.emplace_back(value);
    vars.kinds.push_back(kind);
    vars.where.emplace(vars.names.back(), vars.nvar);
    vars.nvar++;
    return true;
}

void var_set(const char* name, const char* value) { var_store(name, value, VarTable::Kind::page); }
void var_set_text(const char* name, const char* value) { var_store(name, value, VarTable::Kind::text); }

const char* var_find(const char* name) {
    if (!name) return "";
    int i = var_index(name);
    return i < 0 ? "" : vars.values[i].c_str();
}

bool var_set_request(const char* name, const char* value) {
    if (!value || !name) return false;
    int i = var_index(name);
    if (i >= 0 && vars.kinds[i] != VarTable::Kind::request) return false;  // the program's own value stays
    if (request_value_hostile(value)) {
        imsg("Request value for %s dropped", name);
        return false;
    }
    return var_store(name, value, VarTable::Kind::request);
}

bool var_is_request(const char* name) {
    int i = name ? var_index(name) : -1;
    return i >= 0 && vars.kinds[i] == VarTable::Kind::request;
}

// How a reference writes a value: raw text encoded for the page.
static std::string page_form(const std::string& value, bool raw) { return raw ? value_encode(value) : value; }

static bool is_raw(int i) { return i >= 0 && vars.kinds[static_cast<size_t>(i)] != VarTable::Kind::page; }

std::string var_page(const char* name) {
    int i = name ? var_index(name) : -1;
    return i < 0 ? std::string() : page_form(vars.values[i], is_raw(i));
}

void var_setl(const char* name, const std::vector<std::string>& items) {
    std::string joined;
    for (const auto& s : items) {
        joined += s;
        joined += '\n';
        if (joined.size() >= 999) break;
    }
    if (joined.size() > 999) joined.resize(999);
    var_set(name, value_encode(joined).c_str());
}

void var_set_list(const char* name, const std::vector<std::string>& items) {
    std::string v;
    for (const auto& s : items) {
        v += s;
        v += '\n';
    }
    if (name && var_index(name) < 0 && vars.nvar >= kMaxVars) {
        emsg("Too many var_sets %d %s\n", vars.nvar, name);
        return;
    }
    var_set(name, v.c_str());
}

void var_clear() { vars = VarTable{}; }

bool whitespace(const char* s) {
    if (!s) return true;
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

void tpl_replace_var(std::string& text, size_t at, size_t length, std::string_view value) {
    if (at > text.size()) return;
    text.replace(at, std::min(length, text.size() - at), value);
}

// Reads "%%left" [ "+" ] "%%" N "%%" at text[p]; on success sets n, plus and
// the end of the form. A number of more than nine digits gives `toolong`.
static bool parse_left(const std::string& text, size_t p, size_t& n, bool& plus, size_t& end,
                       bool& toolong) {
    toolong = false;
    if (text.compare(p, 6, "%%left") != 0) return false;
    p += 6;
    plus = false;
    if (p < text.size() && text[p] == '+') {
        plus = true;
        p++;
    }
    if (text.compare(p, 2, "%%") != 0) return false;
    p += 2;
    size_t digits = 0;
    n = 0;
    while (p + digits < text.size() && text[p + digits] >= '0' && text[p + digits] <= '9') {
        if (digits < 9) n = n * 10 + static_cast<size_t>(text[p + digits] - '0');
        digits++;
    }
    if (digits == 0) return false;
    if (digits > 9) {
        toolong = true;
        return false;
    }
    if (text.compare(p + digits, 2, "%%") != 0) return false;
    end = p + digits + 2;
    return true;
}

static const std::string kNoValue;

// The longest prefix of at most n bytes that does not end inside a UTF-8
// character.
static size_t utf8_cut(const std::string& s, size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    return n;
}

std::string tpl_replace_vars(std::string text) {
    size_t pos = 0;
    while (true) {
        size_t open = text.find("%%", pos);
        if (open == std::string::npos) break;
        size_t close = text.find("%%", open + 2);
        if (close == std::string::npos) break;
        size_t name_len = close - open - 2;
        if (name_len >= 512) {
            emsg("variable name too long\n");
            pos = open + 2;
            continue;
        }
        std::string_view name = std::string_view(text).substr(open + 2, name_len);
        name = name.substr(0, name.find('\0'));  // a name ends at a NUL, as a C string would
        int at = var_index(name);
        const std::string& value = at < 0 ? kNoValue : vars.values[static_cast<size_t>(at)];
        const bool raw = is_raw(at);
        size_t ref_end = close + 2;  // just the plain reference
        std::string result;
        size_t n = 0, left_end = 0;
        bool plus = false, toolong = false;
        if (text.compare(close, 7, "%%esc%%") == 0) {
            // URL escaping leaves "<" and ">" alone: request text gets the
            // HTML escaping on top, which a browser undoes before the URL.
            result = page_form(url_encode(value), raw);
            ref_end = close + 7;
        } else if (parse_left(text, close, n, plus, left_end, toolong)) {
            // Request text is cut as the user wrote it, then encoded, so an
            // entity is never cut in half; the cut keeps whole UTF-8 characters.
            size_t cut = raw ? utf8_cut(value, n) : n;
            result = value.substr(0, cut);
            if (plus && value.size() >= n && n > 3)
                result.replace(raw ? utf8_cut(result, n - 3) : n - 3, std::string::npos, "...");
            result = page_form(result, raw);
            ref_end = left_end;
        } else if (toolong) {
            break;  // a number that long ends the substitution of this line
        } else {
            const std::string shown = page_form(value, raw);
            text.replace(open, ref_end - open, shown);
            pos = open + shown.size();
            continue;
        }
        text.replace(open, ref_end - open, result);
        pos = open + result.size();
    }
    return text;
}
