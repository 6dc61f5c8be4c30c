// Template files: pages are shown from the site's template directory.
#pragma once

#include <string>

int tpl_show(const char* name);
int tpl_show_tpl(const char* name);
std::string file_tpl(const char* name);
