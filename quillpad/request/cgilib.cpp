// CGI input. (Starter version: lookups on empty tables.)
#include "quillpad/request/cgilib.h"

#include <cstdlib>

const char* mygetenv(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}
int query_get() { return 1; }
const char* query_find(const char*) { return ""; }
const char* nquery_find(const char*) { return nullptr; }
void query_put(const char*, const char*) {}
void query_log() {}
int form_get() { return 1; }
const char* form_find(const char*) { return ""; }
const char* nform_find(const char*) { return nullptr; }
const char* form_findn(const char*) { return nullptr; }
const char* form_find_i(const char*, int) { return ""; }
const char* form_findi(const char*, int) { return ""; }
const char* nform_findi(const char*, int) { return nullptr; }
bool form_true(const char*) { return false; }
bool form_truei(const char*, int) { return false; }
void form_put(const char*, const char*) {}
int form_n() { return 0; }
bool form_get_pair(int, std::string&, std::string&) { return false; }
int form_user_prefix() { return 0; }
int query_user_prefix() { return 0; }
int clear_vars() { return 0; }
const char* attach_fname(int) { return ""; }
const char* attach_name(int) { return ""; }
const char* attach_type(int) { return ""; }
const char* get_cookie(const char*) { return ""; }
