// Language file. (Starter version: English only.)
#include "quillpad/config/lang.h"

int lang_read(const char*) { return 0; }
void lang_english() {}
const char* lang_get(const char* text) { return text; }
const char* lang_find(const char* text) { return text; }
std::string slashn(const std::string& text) { return text; }
