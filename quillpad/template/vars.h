// Template variables: the request's name/value table and the substitution of
// variable references ("%%name%%") in template text.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The table: names compared exactly, at most 500 entries, never cleared
// during a request (a variable set by one handler is seen by later pages).
struct VarTable {
    std::vector<std::string> names;
    std::vector<std::string> values;
    // What each value is: the program's own page text (written as it is),
    // or raw text (written only through an encoder) that the program set or
    // that came with the request.
    enum class Kind : char { page, text, request };
    std::vector<Kind> kinds;
    int nvar = 0;
    // name -> position in names/values: a list page sets some fifty
    // variables per message row, so a linear search would dominate it.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> where;
};
extern VarTable vars;
inline constexpr int kMaxVars = 500;

void var_set(const char* name, const char* value);
inline void var_set(const char* name, const std::string& value) { var_set(name, value.c_str()); }
const char* var_find(const char* name);
// Joins the items with a newline after each (999 characters at most) and
// stores the result HTML-encoded.
void var_setl(const char* name, const std::vector<std::string>& items);
// Each item followed by a newline, stored as given.
void var_set_list(const char* name, const std::vector<std::string>& items);

// Values that come from the request ("set_" fields, user-prefixed
// variables, docmd, request facts) go in through here. They are kept raw,
// so conditions compare the text the user sent and a value passed from page
// to page does not change; a reference writes them encoded (HTML, WML, or
// URL for the "esc" form). A value that would make an element, an event
// attribute or an address with another scheme than http, https or mailto is
// dropped, and a variable the program has set is never replaced.
// Returns whether the value was stored.
bool var_set_request(const char* name, const char* value);
// Raw text the program sets from what it was told (the browser's name, the
// server's name): encoded where written like request text, but a request
// value cannot replace it and it is never dropped.
void var_set_text(const char* name, const char* value);
inline void var_set_text(const char* name, const std::string& value) { var_set_text(name, value.c_str()); }
// True when the variable holds raw request text.
bool var_is_request(const char* name);
// The variable as a page may show it: request text encoded, the program's
// own values (already made for the page) as they are.
std::string var_page(const char* name);

// Substitutes every variable reference in text and returns the result.
std::string tpl_replace_vars(std::string text);
// Replaces length characters at `at` by value.
void tpl_replace_var(std::string& text, size_t at, size_t length, std::string_view value);
inline void tpl_replace_var_trim(std::string& text, size_t at, size_t length, std::string_view value) {
    tpl_replace_var(text, at, length, value);
}

inline const char* nl(const char* s) { return s ? s : ""; }
bool whitespace(const char* s);
// Forget every variable (tests only: a request never clears the table).
void var_clear();
