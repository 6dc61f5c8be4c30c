// Template files: every page is a template from the site's template
// directory, read line by line, with directives for conditions, includes,
// commands and list sections, and with variable references.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class TplMode { normal, skipping, list, flist, rules };

struct TplState {
    TplMode mode = TplMode::normal;
    int depth = 0;              // nesting depth while skipping
    std::string item_tpl;       // item template of a list section (3998/3999 characters)
    std::string rules_tpl;      // block of the rules section (3999 characters)
    bool template_shown = false;
    bool held_back = false;     // a page was held back for the `process` follow-up
    bool set_dropped = false;   // the user's template set failed: main templates only
    bool saw_head = false;      // output containing "<head" was written
    bool header_added = false;  // the add_header text was written
    bool in_include = false;    // processing an included file
    int includes = 0;           // files included so far (bounded per request)
    // The session check failed: pages get an empty utoken and logged_out.
    // (The token itself is g.rutoken, set by the login code.)
    bool session_failed = false;
};
extern TplState tpl;

int tpl_show(const char* name);
int tpl_show_tpl(const char* name);
int tpl_show_file(const char* name);
void tpl_init();
void tpl_do(const char* command);
std::string file_tpl(const char* name);
int f_show();

// The template directory in use: the user's set unless it failed this request.
std::string tpl_dir();
// False for a template or include name that could leave the template
// directory: "..", an absolute path, a backslash, or a control character.
bool tpl_name_ok(std::string_view name);

// Line processing steps, exposed for the section writers and for tests.
std::string fix_bars(std::string line);
std::vector<std::string> ifish(const std::string& line);
// Processes one segment; the text to write (empty when nothing is written).
std::string tpl_replace(const std::string& segment);
// Writes page text through the add_header rule.
void tpl_write(std::string_view text);
