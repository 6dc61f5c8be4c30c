// CGI input: the query and form tables and their lookups, the query string,
// URL-encoded forms and cookies. Multipart forms are in multipart.cpp.
#include "quillpad/request/cgilib.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/form_decode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

namespace {

// A name and a value, both pointing at text in the arena; a pair owns neither, and both stay valid
// until a reset.
struct Pair {
    const char* name;
    const char* value;
};

struct CgiState {
    // A deque and not a vector: push_back at the end of a deque never moves the strings already
    // stored, so the c_str pointers held by the tables stay valid.
    std::deque<std::string> arena;  // every stored text; never shrinks, so pointers stay valid
    std::vector<Pair> query;
    std::vector<Pair> form;
};
// The tables of the process; cgi_reset_for_tests replaces the whole of it at once.
CgiState cgi;

// Linear search that returns the first pair of that name, and null for a null name. The pointer
// points into the vector, so callers read ->value at once, before anything appends to that table.
const Pair* find_in(const std::vector<Pair>& t, const char* name) {
    if (!name) return nullptr;
    for (const Pair& p : t)
        if (strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

// Replace the first pair of that name, or append while there is room.
bool put_in(std::vector<Pair>& t, const char* name, const char* value) {
    if (!name) return false;
    // The value is copied into the arena before the search, so a replaced pair points at a fresh
    // copy; a null value is stored as empty text.
    const char* v = cgi_keep(value ? value : "");
    for (Pair& p : t)
        if (strcmp(p.name, name) == 0) {
            p.value = v;
            return true;
        }
    // A full table refuses only a new name; an existing name can still be replaced by the loop
    // above.
    if (static_cast<int>(t.size()) >= CGI_MAX_PAIRS) return false;
    t.push_back({cgi_keep(name), v});
    return true;
}

// A "set_" name is stored without the prefix and also sets the template variable.
void store_pair(std::vector<Pair>& t, std::string name, const std::string& value) {
    // For a name shorter than four characters, compare checks only what is there, so "set" or ""
    // never match. "set_color" is stored as "color" and also sets the template variable "color".
    if (name.compare(0, 4, "set_") == 0) {
        name.erase(0, 4);
        var_set_request(name.c_str(), value.c_str());  // raw, encoded where written: see vars.h
    }
    // Appends without looking for an earlier pair of that name and without checking the limit, so
    // callers check the limit. Duplicates pile up: find_in returns the first, form_lines the last.
    t.push_back({cgi_keep(std::move(name)), cgi_keep(value)});
}

// The name of an indexed field: ("to", 3) gives "to3"; a null name gives just "3".
std::string indexed(const char* name, int i) { return std::string(name ? name : "") + std::to_string(i); }

// Copies each pair whose name starts with the configured user prefix into a template variable of
// the full name, and counts them. An empty prefix returns 0 early, because strncmp with length
// zero would match every name.
int user_prefix_vars(const std::vector<Pair>& t) {
    const char* prefix = wm_ini_get(I_USER_PREFIX);
    size_t n = strlen(prefix);
    if (n == 0) return 0;
    int count = 0;
    for (const Pair& p : t)
        if (strncmp(p.name, prefix, n) == 0) {
            var_set_request(p.name, p.value);
            count++;
        }
    return count;
}

}  // namespace

// Each call appends, even for text that is already kept, so the arena grows with each stored pair
// and each cookie lookup until a reset.
const char* cgi_keep(std::string text) {
    cgi.arena.push_back(std::move(text));
    return cgi.arena.back().c_str();
}

void cgi_reset_for_tests() {
    cgi = CgiState{};  // the texts too: nothing handed out before survives a reset
    upload_reset_for_tests();
}

// A null name and an unset variable both give "", so callers can always treat the result as a C
// string.
const char* mygetenv(const char* name) {
    const char* v = name ? getenv(name) : nullptr;
    return v ? v : "";
}

// ---- query ----

int query_get() {
    // QUERY_STRING comes first; g.cl_query is used only when the environment gives none. When both
    // are empty the result is 1, and over 2048 characters it is 0; in both cases nothing is
    // stored.
    std::string qs = mygetenv("QUERY_STRING");
    if (qs.empty()) qs = g.cl_query;
    if (qs.empty()) return 1;
    if (qs.size() > 2048) return 0;

    // "docmd" becomes the query with ten characters removed at the match. For "a=1&newframe=1&b=2"
    // that cuts "newframe=1" and gives "a=1&&b=2".
    size_t nf = qs.find("newframe=");
    if (nf != std::string::npos) {
        size_t after = std::min(qs.size(), nf + 10);
        std::string docmd = qs.substr(0, nf) + qs.substr(after);
        var_set_request("docmd", docmd.c_str());
    }

    // The query is at most 2048 characters here, so the substr copies all of it. The loop ends
    // only as getword takes each piece up to '&' off the front of rest.
    std::string rest = qs.substr(0, 9999);
    while (!rest.empty()) {
        std::string piece = getword(rest, '&', 2000);
        // Drops a leading "amp;", so a query written with "&amp;" separators, once split at '&',
        // still gives clean field names.
        if (piece.compare(0, 4, "amp;") == 0) piece.erase(0, 4);
        if (piece.empty()) continue;
        // Decodes first ('+' to space, then %-escapes), then splits the name off at the first '=',
        // which leaves piece holding the value.
        plustospace(piece);
        unescape_url(piece);
        std::string name = getword(piece, '=', 512);
        size_t q = name.find('?');
        // Drops everything up to a '?' in the name: "x?cmd" gives "cmd".
        if (q != std::string::npos) name.erase(0, q + 1);
        // Pairs past CGI_MAX_PAIRS are dropped without a message.
        if (static_cast<int>(cgi.query.size()) >= CGI_MAX_PAIRS) break;
        store_pair(cgi.query, std::move(name), piece);
    }
    return 1;
}

// The n-prefixed lookups return null for a missing name and the plain ones return "", so callers
// can tell an absent field from an empty one.
const char* nquery_find(const char* name) {
    const Pair* p = find_in(cgi.query, name);
    return p ? p->value : nullptr;
}

const char* query_find(const char* name) {
    const char* v = nquery_find(name);
    return v ? v : "";
}

void query_put(const char* name, const char* value) { put_in(cgi.query, name, value); }

void query_log() {
    int i = 0;
    for (const Pair& p : cgi.query)
        tmsg("query_log: %d %s =  %s", i++, p.name, is_secret_name(p.name) ? "****" : p.value);
}

int query_user_prefix() { return user_prefix_vars(cgi.query); }

// ---- form ----

bool form_store(const std::string& name, const std::string& value) {
    // The limit is checked here because store_pair appends without one.
    if (static_cast<int>(cgi.form.size()) >= CGI_MAX_PAIRS) return false;
    store_pair(cgi.form, name, value);
    return true;
}

int form_get() {
    const char* type = mygetenv("CONTENT_TYPE");
    // Multipart bodies go to the other reader. Any other body is read as URL-encoded for
    // CONTENT_LENGTH bytes; without that variable there is no form and the result is 1.
    if (strstr(type, "multipart/form-data")) return form_get_mime(type);
    const char* cl = getenv("CONTENT_LENGTH");
    if (!cl) return 1;
    long remaining = atol(cl);
    bool logging = log_topic("form");
    if (logging) tmsg("Form content (%s)\n", type);
    FILE* in = request_input();
    while (remaining > 0) {
        // The loop ends only as fmakeword, reading up to the next '&', lowers remaining by what it
        // consumed.
        std::string pair = fmakeword(in, '&', remaining);
        // The raw pair is logged before decoding, with secret fields masked.
        if (logging) tmsg("Form {%s}", mask_secret_fields(pair).c_str());
        if (pair.empty()) continue;
        if (static_cast<int>(cgi.form.size()) >= CGI_MAX_PAIRS) {
            tmsg("Too many entries in form ignoring rest");
            break;
        }
        plustospace(pair);
        unescape_url(pair);
        // makeword splits the name off at '='. convert_crlf then applies to the value only.
        std::string name = makeword(pair, '=');
        convert_crlf(pair);
        form_store(name, pair);
    }
    return 1;
}

const char* nform_find(const char* name) {
    const Pair* p = find_in(cgi.form, name);
    // A form field hides a query field of the same name; a name found in neither gives null.
    return p ? p->value : nquery_find(name);
}

const char* form_find(const char* name) {
    const char* v = nform_find(name);
    return v ? v : "";
}

// Returns the name, not the value, of the first form pair that starts with prefix. It serves
// fields that carry their data in the name, such as "item_del_12".
const char* form_findn(const char* prefix) {
    if (!prefix) return nullptr;
    size_t n = strlen(prefix);
    for (const Pair& p : cgi.form)
        if (strncmp(p.name, prefix, n) == 0) return p.name;
    return nullptr;
}

const char* form_find_i(const char* name, int i) {
    // Unlike form_findi, this looks only at the form and gives "" rather than falling back to the
    // query.
    const Pair* p = find_in(cgi.form, indexed(name, i).c_str());
    return p ? p->value : "";
}

const char* form_findi(const char* name, int i) { return form_find(indexed(name, i).c_str()); }
const char* nform_findi(const char* name, int i) { return nform_find(indexed(name, i).c_str()); }

bool form_true(const char* name) {
    const char* v = form_find(name);
    return strstr(v, "on") || strstr(v, "ON");
}

// Unlike form_true, this matches only the lowercase "on".
bool form_truei(const char* name, int i) { return strstr(form_findi(name, i), "on") != nullptr; }

void form_put(const char* name, const char* value) {
    if (!put_in(cgi.form, name, value)) tmsg("Too many entries in form_put ignoring rest");
}

int form_n() { return static_cast<int>(cgi.form.size()); }

bool form_get_pair(int i, std::string& name, std::string& value) {
    if (i < 0 || i >= form_n()) return false;
    // Copies at most 511 characters of each text, so a longer name or value comes back cut short.
    name.assign(cgi.form[i].name, strnlen(cgi.form[i].name, 511));
    value.assign(cgi.form[i].value, strnlen(cgi.form[i].value, 511));
    return true;
}

std::vector<std::string> form_lines(const char* name) {
    const char* v = nullptr;
    for (const Pair& p : cgi.form)
        if (name && strcmp(p.name, name) == 0) v = p.value;  // the last pair of that name
    if (!v) v = nquery_find(name);
    std::vector<std::string> out;
    if (!v) return out;
    std::string cur;
    // Every CR, LF or the final NUL ends a piece, and empty pieces are dropped: "a\r\n\r\nb" gives
    // just "a" and "b".
    for (const char* c = v;; c++) {
        if (*c == '\r' || *c == '\n' || *c == '\0') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*c) break;
        } else {
            cur += *c;
        }
    }
    return out;
}

int form_user_prefix() { return user_prefix_vars(cgi.form); }

// Splits "clear_uvars" (form first, then query) at commas, spaces and tabs, and empties each
// template variable whose name starts with the user prefix. With the prefix "u_", "u_a, b,u_c"
// clears u_a and u_c and returns 2.
int clear_vars() {
    const char* list = nform_find("clear_uvars");
    if (!list) return 0;
    const char* prefix = wm_ini_get(I_USER_PREFIX);
    size_t plen = strlen(prefix);
    int count = 0;
    std::string word;
    for (const char* c = list;; c++) {
        if (*c == ',' || *c == ' ' || *c == '\t' || *c == '\0') {
            if (!word.empty() && word.compare(0, plen, prefix) == 0) {
                var_set_request(word.c_str(), "");
                count++;
            }
            word.clear();
            if (!*c) break;
        } else {
            word += *c;
        }
    }
    return count;
}

// ---- cookies ----

const char* get_cookie(const char* name) {
    // The key includes '=' and is cut to 99 characters. The value is found by a plain substring
    // search of the header: with "sid", "a=1; sid=xy; b=2" gives "xy", which ends at the next ';'.
    std::string key = std::string(name ? name : "") + "=";
    if (key.size() > 99) key.resize(99);
    std::string_view header = mygetenv("HTTP_COOKIE");
    if (header.empty()) return "";
    size_t at = header.find(key);
    if (at == std::string_view::npos) {
        if (header.size() > 8) imsg("Can't find cookie %s in %s", key.c_str(), std::string(header).c_str());
        return "";
    }
    std::string_view value = header.substr(at + key.size());
    value = value.substr(0, value.find(';'));
    // A value over 99 characters is reported and treated as if the cookie were absent.
    if (value.size() > 99) {
        emsg_do(1, ("Cookie " + key + " in " + std::string(header.substr(0, 2000)) + " too long").c_str());
        return "";
    }
    // Kept in the arena, so the returned pointer outlives this call.
    const char* kept = cgi_keep(std::string(value));
    // Written as name=value, so that the log masks secret cookies.
    if (log_topic("cookie")) tmsg("get_cookie: %s=%s", name ? name : "", kept);
    return kept;
}
