// Placeholder until the folder-list and message-list writers land: writes nothing.
#include "quillpad/template/sections.h"

void tpl_show_list() {}
void tpl_show_flist() {}
