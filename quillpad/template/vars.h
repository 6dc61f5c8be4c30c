// Template variables: the request's name/value table.
#pragma once

#include <string>
#include <vector>

void var_set(const char* name, const char* value);
const char* var_find(const char* name);
void var_set_list(const char* name, const std::vector<std::string>& items);
std::string tpl_replace_vars(std::string text);
