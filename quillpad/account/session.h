// Session tokens and the session check of every request after a login.
//
// A token is the login name, "_", and the hidden form (x_hide, keyed by the
// login name, seeded with the day of the year before the daily logout hour)
// of the decimal text of the session code. The session code is a 62-bit
// secret drawn from the operating system at each login and kept in the
// user's "session.dat"; it never derives from a time. The "tcode" of the
// user data keeps the time code of the login form that was used, which is
// how a cached copy of an old login form is recognised (E5/E6).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct SessionState {
    int old_xtcode = 0;            // "tcode" as read, restored when a login fails
    bool old_xtcode_set = false;
    std::string xttcode = "not yet set";  // session code carried by the request's token
    int64_t scode = 0;             // session code of the login being made (0: none)
    int64_t stored_scode = 0;      // session code stored for the user (0: none)
    int64_t form_key = 0;          // the session's form key (require_cookies sites; 0: none)
    bool have_user = false;        // get_user found a token
    int checked = -1;              // result of the session check, once per request
    bool quiet = false;            // the check answers in text, without pages
    bool cached_pass_refused = false;  // a login's password equals the cached one and the server refused it
};
extern SessionState sess;

// The token of the request (field "utoken", else cookie "utok"): sets
// xu.xuser and sess.xttcode. 1 when there is one.
int get_user();
// Builds g.rutoken from the login name and the decimal session code.
void make_token(std::string_view name, std::string_view code);
// The token of a login name and session code for a given day seed.
std::string token_text(std::string_view name, std::string_view code, int seed);
// Day seed for tokens made or read now.
int token_seed_now();

// 1 when the request belongs to a logged-in, valid session; on 0 the page
// has been prepared and pending changes to the user data are dropped.
int user_checkauth();
// at_login 0: the session check; 1: the password check of a login.
int user_checkauth2(int at_login);
// The token's code, the client address and the allowed-address list agree.
int user_authok();
// The "check" command: "+OK" or "-ERR" and the error text, on one line.
int r_check();
// The session check of an ordinary request (user_checkauth2(0)).
int session_check();

// The user's stored session code ("session.dat" in the user directory);
// reading also loads the session's form key into sess.form_key.
int64_t session_code_read();
// Stores a session code and, for a session (code not 0), a new random form
// key: on sites where links carry no token, the proof that a request came
// from the user's own pages.
int session_code_write(int64_t code);

// The login-again page: session cookies cleared, template "logout".
int f_login_again();

// Forget the request's session (tests run several requests in one process).
void session_reset();
