// Whether a request that changes something came from the user's own pages.
#pragma once

#include <string>

// True when the request itself carries the proof that the user's own pages
// put into every link and form: the session token that the session check
// accepted, in a form field or the query. A cookie alone is no proof: a
// browser sends it with requests that other sites start. Says nothing.
bool request_has_proof();

// request_has_proof(); on false the refusal has been recorded for the page.
bool request_proven();

// What the user's pages carry as "utoken" in links and forms: the session
// token, or on sites with "require_cookies" (the token only in the cookie)
// the session's form key. Empty without a session.
std::string page_token();

// A field that sets a stored password: its value only in a POST that
// carries the proof (or on the command line); otherwise null, logged
// without the value.
const char* password_field(const char* name);
