// Settings table. (Starter version: lookups only; the file reader is filled in next.)
#include "quillpad/config/wm_ini.h"

#include <cstring>
#include <strings.h>

IniState ini;

const char* const ini_names[I_LAST + 1] = {
#define QP_INI_KEY(id, name, dflt) name,
#include "quillpad/config/wm_ini_keys.inc"
#undef QP_INI_KEY
    nullptr};

const char* wm_ini_get(int key) {
    if (key < 0 || key >= I_LAST || !ini.values[key]) return "";
    return ini.values[key]->c_str();
}

bool ini_true(int key) {
    const char* v = wm_ini_get(key);
    return strcasecmp(v, "true") == 0 || strcmp(v, "1") == 0;
}

void ini_set(int key, const char* value) {
    if (key < 0 || key >= I_LAST) return;
    if (value)
        ini.values[key] = value;
    else
        ini.values[key].reset();
}

int ini_find(const char* name) {
    for (int i = 0; i < I_LAST; i++)
        if (strcmp(ini_names[i], name) == 0) return i;
    return -1;
}

void ini_clear() { ini = IniState{}; }

std::string trim_spaces(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return std::string(s.substr(0, 511));
}

std::string get_tpl_dir() { return wm_ini_get(I_TEMPLATES); }
void ini_setscript(const char* script_name) { ini.script_name = script_name ? script_name : ""; }
int ini_read(const char*, const char*) { return 0; }
