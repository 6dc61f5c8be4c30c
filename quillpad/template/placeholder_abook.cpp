// Placeholder until the address book editor lands: writes nothing.
#include "quillpad/template/sections.h"

void tpl_show_abook(const char*) {}
