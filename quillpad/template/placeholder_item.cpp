// Placeholder until the message body writer lands: writes nothing.
#include "quillpad/template/sections.h"

void tpl_show_item(bool, const char*) {}
