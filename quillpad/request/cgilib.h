// CGI input: query string, form fields, uploads and cookies.
#pragma once

#include <cstdio>
#include <list>
#include <string>
#include <vector>

const char* mygetenv(const char* name);

int query_get();
const char* query_find(const char* name);
const char* nquery_find(const char* name);
void query_put(const char* name, const char* value);
void query_log();

int form_get();
const char* form_find(const char* name);
const char* nform_find(const char* name);
const char* form_findn(const char* prefix);
const char* form_find_i(const char* name, int i);
const char* form_findi(const char* name, int i);
const char* nform_findi(const char* name, int i);
bool form_true(const char* name);
bool form_truei(const char* name, int i);
void form_put(const char* name, const char* value);
int form_n();
// The i-th form pair; false when out of range.
bool form_get_pair(int i, std::string& name, std::string& value);
// The lines of a field (split at CR and LF, empty lines left out), in order;
// the last form pair of that name, else the query value.
std::vector<std::string> form_lines(const char* name);
int form_user_prefix();
int query_user_prefix();
int clear_vars();

const char* attach_fname(int i);
// Removes every upload file of the request that no command keeps: at the
// end of every request, and at once when the request proves no session.
void uploads_remove();
// The upload of slot i stays after the request (a command took it over).
void attach_keep(int i);
const char* attach_name(int i);
const char* attach_type(int i);

const char* get_cookie(const char* name);
