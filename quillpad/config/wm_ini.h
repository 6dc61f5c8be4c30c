// Site settings: the fixed key table, the settings file reader and lookups.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum IniKey : int {
#define QP_INI_KEY(id, name, dflt, desc) id,
#include "quillpad/config/wm_ini_keys.inc"
#undef QP_INI_KEY
    I_LAST
};

// Key names in table order, ending with a null entry.
extern const char* const ini_names[I_LAST + 1];

// One `match` line: marks list entries whose header matches.
struct IniMatch {
    std::string header;   // header-name prefix
    std::string text;     // text to look for (without a leading "!")
    bool negate = false;  // the text began with "!"
    std::string var;      // template variable to set
    std::string value;    // its value
};

// One `work` line: users whose names fall in [first, last] live under dir.
struct IniWork {
    std::string first, last, dir;
};

// One `auto_login` slot.
struct IniAutoLogin {
    std::string url, path, extra;
};

struct IniState {
    std::array<std::optional<std::string>, I_LAST> values;
    std::string rootname = "fernmail";  // base name the program runs under
    std::string xroot = ".";            // directory of the program
    std::string script_name;            // SCRIPT_NAME as given
    std::string config_file;            // settings file that was opened
    std::array<std::string, 30> tpl_sets;  // template sets 1..29 (slot 0 unused)
    std::vector<IniMatch> matches;         // newest line first
    std::vector<IniWork> work;             // in file order
    std::array<IniAutoLogin, 11> auto_login;  // slots 1..10
    std::array<bool, 30> tpl_set_expanded{};   // "$templates" already replaced in that set
    int user_tpl_set = 0;                      // template set the user chose (0: none)
    std::string vhost;                         // virtual host the last read used (lower case)
    std::string vhost_matched;                 // host named by `vhost_match` in the last read, or empty
    bool domain_defaulted = false;             // `domain` not set: it holds this machine's name
};
extern IniState ini;

// Static default of key number `key` ("" when none or computed at start-up).
const char* ini_default(int key);
// One-line description of key number `key`, for the settings reference.
const char* ini_description(int key);

int ini_read(const char* program_path, const char* vhost);
// Where the settings file is looked for, in order: beside the program, the
// current directory, "/etc/<root>.ini", "/etc/<root>/<root>.ini".
std::array<std::string, 4> ini_search_paths();
const char* wm_ini_get(int key);
bool ini_true(int key);
void ini_set(int key, const char* value);
int ini_find(const char* name);
void ini_setscript(const char* script_name);
// Program directory (xroot) from the program path; see ini_read.
void ini_setprogram(const char* program_path);
// Fill the defaults of keys still without a value (ini_read does this).
void ini_fill_defaults();
// Read one settings file (no search, no defaults); 0 when it cannot be opened.
int ini_read_file(const char* path);
std::string get_tpl_dir();
std::string trim_spaces(std::string_view s);
// This machine's host name ("" when unknown).
std::string host_name();
// Forget every value (tests and the second read of a request use it).
void ini_clear();
