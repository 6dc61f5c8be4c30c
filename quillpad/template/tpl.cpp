// Template files. (Starter version.)
#include "quillpad/template/tpl.h"

#include "quillpad/config/wm_ini.h"

int tpl_show(const char*) { return 0; }
int tpl_show_tpl(const char*) { return 0; }
std::string file_tpl(const char* name) { return get_tpl_dir() + "/" + name; }
