// The proof that a state-changing request came from the user's own pages.
#include "quillpad/request/request_proof.h"

#include <string>
#include <string_view>

#include "lib/nlib.h"
#include "quillpad/account/session.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/form_decode.h"
#include "quillpad/request/state.h"

// Builds the "utoken" value of pages (the session's form key in decimal under require_cookies,
// else the session token) and checks requests against it; password_field accepts a password only
// when that check passes in a POST.
std::string page_token() {
    if (!ini_true(I_REQUIRE_COOKIES)) return g.rutoken;
    if (g.rutoken.empty() || sess.form_key == 0) return {};
    return std::to_string(sess.form_key);
}

bool request_has_proof() {
    const char* field = nform_find("utoken");
    if (!field || !*field) return false;
    // Under require_cookies the field is compared as it is, without URL decoding, to the form
    // key's decimal text.
    if (ini_true(I_REQUIRE_COOKIES)) return same_secret(field, page_token());
    // The field as the session check read it (forms carry it URL-encoded).
    std::string token = field;
    // Only a POST's field is decoded; it is then cut to 511 characters before the comparison.
    if (g.g_ispost) unescape_url(token);
    if (token.size() > 511) token.resize(511);
    return same_secret(token, g.rutoken);
}

bool request_proven() {
    if (request_has_proof()) return true;
    imsg("Refused: request without its page's session token\n");
    f_error("%s", lang_get("This request did not come from your pages; nothing was changed"));
    return false;
}

const char* password_field(const char* name) {
    const char* v = nform_find(name);
    if (!v || !*v) return nullptr;
    // A command-line run needs no proof; a password sent in the query string is refused even when
    // the token is right.
    if (g.gcl || (g.g_ispost && request_has_proof())) return v;
    imsg("Ignored %s: a password is taken only from a form of the user's own pages\n", name);
    return nullptr;
}
