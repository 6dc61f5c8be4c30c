// Template variables. (Starter version.)
#include "quillpad/template/vars.h"

#include <map>

static std::map<std::string, std::string> vars;

void var_set(const char* name, const char* value) {
    if (name && value) vars[name] = value;
}
const char* var_find(const char* name) {
    auto it = vars.find(name ? name : "");
    return it == vars.end() ? "" : it->second.c_str();
}
void var_set_list(const char* name, const std::vector<std::string>& items) {
    std::string v;
    for (auto& s : items) v += s + "\n";
    var_set(name, v.c_str());
}
std::string tpl_replace_vars(std::string text) { return text; }
