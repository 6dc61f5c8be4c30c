// The rules section of the preferences page: one block per rule and a few
// empty rows for new ones, and the rows the page sends back turned into the
// rule records. Every value shown comes from the user's data or the site's
// folders and is encoded for the attribute or text it stands in.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/filter/rules.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

constexpr size_t kOptionListMax = 10000 - 500;  // an option list stops before this size

std::string option(std::string_view value, std::string_view text, bool selected) {
    return "<option value=\"" + value_encode(value.substr(0, RULE_OPTION_MAX)) + "\"" + (selected ? " selected" : "") +
           ">" + value_encode(text.substr(0, RULE_OPTION_MAX)) + "</option>\n";
}

void add_option(std::string& list, std::string_view value, std::string_view text, bool selected) {
    if (list.size() < kOptionListMax) list += option(value, text, selected);
}

std::string header_options(const UserRule* r) {
    RuleHeader mine = r ? rule_header(r->header) : RH_NONE;
    std::string out;
    add_option(out, "", rules.rhdr[RH_NONE], mine == RH_NONE);
    for (int h = RH_FROM; h < RH_COUNT; h++)
        add_option(out, rule_header_names[h], rules.rhdr[static_cast<size_t>(h)], mine == h);
    return out;
}

std::string action_options(const UserRule* r) {
    RuleAction mine = r ? rule_action(r->action) : RA_NONE;
    std::string out;
    add_option(out, "", rules.ract[RA_NONE], mine == RA_NONE);
    for (int a = RA_MOVE; a < RA_COUNT; a++) {
        const std::string& name = rules.ract[static_cast<size_t>(a)];
        add_option(out, name, name, mine == a);
        var_set((std::string(rule_action_names[a]) + "_sel").c_str(), mine == a ? "selected" : "");
    }
    return out;
}

std::string folder_options(const UserRule* r) {
    std::string out;
    add_option(out, "", lang_get("(none)"), !r || r->folder.empty());
    for (int n = 0; n < xu.nxfld && n < MAX_FLD; n++) {
        const std::string& name = xu.xfld_name[static_cast<size_t>(n)];
        if (!name.empty()) add_option(out, name, name, r && r->folder == name);
    }
    return out;
}

// A form value as one line of a record: no tab or line break survives.
std::string one_line(const char* v, size_t max) {
    std::string s(v ? v : "");
    if (s.size() > max) s.resize(max);
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

const char* row_field(const char* name, int n) {
    char key[40];
    snprintf(key, sizeof key, "%s%d", name, n);
    return nform_find(key);
}

}  // namespace

void tpl_show_rules() {
    const std::string block = tpl.rules_tpl;
    const int rows = xu.nrules + RULE_NEW_ROWS;
    for (int n = 0; n < rows && n < MAX_RULES + RULE_NEW_ROWS; n++) {
        const UserRule* r = n < xu.nrules && n < static_cast<int>(xu.rules.size()) ? &xu.rules[static_cast<size_t>(n)] : nullptr;
        var_set("n", std::to_string(n));
        var_set("r_headers", header_options(r));
        var_set("r_actions", action_options(r));
        var_set("r_folders", folder_options(r));
        var_set("r_iscase", r && r->ncase ? "checked" : "");
        var_set("r_addr", value_encode(r ? r->address : ""));
        var_set("r_contains", value_encode(r ? r->contains : ""));
        std::string out = tpl_replace_vars(block);
        out += '\n';
        gwrite(out);
    }
}

int rules_from_form() {
    if (!row_field("r_hdr", 0)) return 0;
    std::vector<UserRule> kept;
    for (int n = 0; n < MAX_RULES + RULE_NEW_ROWS; n++) {
        const char* hdr = row_field("r_hdr", n);
        if (!hdr) break;
        if (static_cast<int>(kept.size()) >= MAX_RULES) break;
        UserRule r;
        r.header = one_line(hdr, 64);
        r.contains = one_line(row_field("r_contains", n), RULE_TEXT_MAX);
        // Rows that are not whole rules are dropped: no header, no text.
        if (rule_header(r.header) == RH_NONE || r.contains.empty()) continue;
        RuleAction a = rule_action(one_line(row_field("r_action", n), 200));
        r.action = rules.ract[static_cast<size_t>(a)];
        r.folder = one_line(row_field("r_folder", n), 200);
        r.address = one_line(row_field("r_addr", n), RULE_TEXT_MAX);
        const char* c = row_field("r_case", n);
        r.ncase = c && *c ? 1 : 0;
        kept.push_back(std::move(r));
    }
    xu.rules = std::move(kept);
    xu.nrules = static_cast<int>(xu.rules.size());
    rules_changed();
    g.ui_changed = true;
    return 1;
}
