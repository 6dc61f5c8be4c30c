// Response header and button test. (Starter version.)
#include "quillpad/request/state.h"
#include "quillpad/request/cgilib.h"

int do_content() { return 1; }
bool ispressed(const char* name) { return *form_find(name) != '\0'; }
