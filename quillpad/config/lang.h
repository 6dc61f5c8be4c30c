// Translation of user texts through the site's language file.
#pragma once

#include <string>

int lang_read(const char* path);
void lang_english();
const char* lang_get(const char* text);
const char* lang_find(const char* text);
inline const char* nlang_get(const char* text) { return text; }
std::string slashn(const std::string& text);
// Back to the state before any file was read.
void lang_reset_for_tests();
