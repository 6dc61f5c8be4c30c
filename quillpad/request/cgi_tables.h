// Internal to the CGI input code: the request tables shared by the readers.
#pragma once

#include <string>

inline constexpr int CGI_MAX_PAIRS = 999;

// Stores a decoded form pair (a "set_" name also sets its template variable);
// false when the table is full.
bool form_store(const std::string& name, const std::string& value);
// Keeps a copy of the text until exit and returns it.
const char* cgi_keep(std::string text);
// Multipart reader (content type contains "multipart/form-data").
int form_get_mime(const char* content_type);
// Empty the tables, upload slots and cookie copy, and free every text they
// handed out (tests run several requests).
void cgi_reset_for_tests();
void upload_reset_for_tests();
