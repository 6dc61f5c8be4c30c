// Placeholder until the rules table writer lands: writes nothing.
#include "quillpad/template/sections.h"

void tpl_show_rules() {}
