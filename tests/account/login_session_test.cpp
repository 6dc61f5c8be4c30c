// Session tokens, the session check, cookies and the login-name rules.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "account/account_fixture.h"
#include "quillpad/account/cookies.h"
#include "quillpad/account/login.h"
#include "quillpad/account/session.h"
#include "quillpad/account/session_rules.h"
#include "quillpad/account/session_secret.h"
#include "quillpad/account/valid_user.h"
#include "quillpad/request/encode.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

using acct_test::WorkArea;

class SessionTest : public WorkArea {
protected:
    void SetUp() override {
        WorkArea::SetUp();
        // The quiet flag is set after session_reset, in the same order that check_with uses.
        session_reset();
        sess.quiet = true;  // the check answers with errors, no pages
        // The token carried to later pages starts empty, and RefusedTokens expects a refusal to
        // leave it empty.
        g.rutoken.clear();
        g.remote_addr = "10.1.2.3";
        g.g_ispost = false;
        g.gcl = false;
        for (auto& c : g.cookie_lines) c.clear();
        // get_user reads cookies from HTTP_COOKIE, as TokenFromCookieAndPostField shows, so it is
        // unset here and in TearDown to keep one test's cookie out of the next.
        unsetenv("HTTP_COOKIE");
        ini_set(I_AUTO_LOGOUT_MINS, "60");
        ini_set(I_IPCHECK, "3");
        // With an empty logout time, token_day_seed gives the seed that
        // TheDailyLogoutHourEndsTheToken compares against the "24:00" one.
        ini_set(I_LOGOUT_TIME, "");
    }
    void TearDown() override {
        unsetenv("HTTP_COOKIE");
        session_reset();
        WorkArea::TearDown();
    }
    // A logged-in user whose stored session code is `code`.
    void logged_in(int64_t code, const std::string& addr = "10.1.2.3") {
        fill_user();
        xu.xlast_login = time(nullptr);
        xu.xremote_addr = addr;
        // The request address is put back after the write, so a test can check from a different
        // address than the stored one, as ClientAddressCheck does.
        std::string saved = g.remote_addr;
        g.remote_addr = addr;  // the writer stores the request's address
        store_user();
        g.remote_addr = saved;
        // session_code_write returns 1 on success; if the code cannot be stored, the test stops
        // here.
        ASSERT_EQ(session_code_write(code), 1);
    }
    // Builds the token text for the fixture's login and code with today's seed. A seed_shift of -1
    // gives the seed of the day before, which RefusedTokens expects to be refused.
    std::string token_for(int64_t code, int seed_shift = 0) {
        return token_text(login, std::to_string(code), token_seed_now() + seed_shift);
    }
    // Runs the whole session check as a fresh request. It clears the session, the lock, the loaded
    // user data, the CGI input and the error log, puts the token in the query, and returns
    // user_checkauth's result: 1 means accepted, 0 means refused.
    int check_with(const std::string& token) {
        session_reset();
        sess.quiet = true;
        user_lock_reset();
        user_data_reset();
        cgi_reset_for_tests();
        qlog.etext.clear();
        query_put("utoken", token.c_str());
        return user_checkauth();
    }
};

// make_token leaves in g.rutoken the login, an underscore and lowercase hex. get_user then reads
// that text back from the query and recovers both the user name and the decimal code.
TEST_F(SessionTest, TokenShapeAndRoundTrip) {
    make_token(login, "4611686018427387903");
    const std::string& tok = g.rutoken;
    // compare returns 0 only when the token begins with the login and "_". For a five-letter
    // login, that is the first six characters.
    ASSERT_EQ(tok.compare(0, login.size() + 1, login + "_"), 0);
    // Every character after the underscore must be a hex digit that is not upper case, so "a1f"
    // passes and "A1F" fails.
    for (char c : tok.substr(login.size() + 1)) EXPECT_TRUE(isxdigit(c) && !isupper(c)) << tok;

    query_put("utoken", tok.c_str());
    ASSERT_EQ(get_user(), 1);
    EXPECT_EQ(xu.xuser, login);
    EXPECT_EQ(sess.xttcode, "4611686018427387903");
}

TEST_F(SessionTest, TokenFromCookieAndPostField) {
    std::string tok = token_for(77);
    // utokc comes before utok in the header, so the reader has to find the utok pair by its name,
    // not by its position.
    setenv("HTTP_COOKIE", ("utokc=5; utok=" + tok).c_str(), 1);
    ASSERT_EQ(get_user(), 1);
    EXPECT_EQ(sess.xttcode, "77");

    // A form carries the token URL-encoded in a hidden field.
    session_reset();
    // The cookie is removed and the request is made a POST, so only the form field can supply the
    // token.
    unsetenv("HTTP_COOKIE");
    g.g_ispost = true;
    // The field holds the URL-encoded token, and the same code 77 is expected back, so the field
    // is decoded before the token is parsed.
    form_put("utoken", url_encode(tok).c_str());
    ASSERT_EQ(get_user(), 1);
    EXPECT_EQ(xu.xuser, login);
    EXPECT_EQ(sess.xttcode, "77");
}

TEST_F(SessionTest, NoTokenIsRefused) {
    // Without a query, cookie or form token, get_user returns 0 and leaves an error text that
    // names the missing token.
    EXPECT_EQ(get_user(), 0);
    EXPECT_NE(std::string(f_error_text()).find("User token not available"), std::string::npos);
}

TEST_F(SessionTest, ValidSessionPasses) {
    int64_t code = 0;
    // session_secret fills code and returns true when it succeeds.
    ASSERT_TRUE(session_secret(code));
    logged_in(code);
    EXPECT_EQ(check_with(token_for(code)), 1) << f_error_text();
}

// Each case differs from a valid token in one part: the code, the day seed, where the code came
// from, or the syntax after the name.
TEST_F(SessionTest, RefusedTokens) {
    int64_t code = 0;
    ASSERT_TRUE(session_secret(code));
    logged_in(code);
    time_t login_time = xu.xlast_login;
    // code ^ 1 flips the lowest bit, so a code of 10 becomes 11. Neither the login time nor its
    // tencode form matches the stored secret. "zz9" is not hex, "abc" has an odd number of digits,
    // and the bare login has no underscore.
    struct Case { const char* what; std::string token; } cases[] = {
        {"another code", token_for(code ^ 1)},
        {"made for yesterday (before the logout hour)", token_for(code, -1)},
        {"forged from the login time", token_for(static_cast<int64_t>(login_time))},
        {"forged from the login form's time code", token_text(login, tencode(login_time), token_seed_now())},
        {"garbage after the name", login + "_zz9"},
        {"odd hex", login + "_abc"},
        {"only a name", login},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_with(c.token), 0) << c.what;
        // After a refusal the carried token is emptied and the utoken template variable is empty
        // too.
        EXPECT_TRUE(g.rutoken.empty()) << c.what;  // later pages carry no token
        EXPECT_STREQ(var_find("utoken"), "") << c.what;
    }
}

TEST_F(SessionTest, TheDailyLogoutHourEndsTheToken) {
    // The token made at the same instant with the seed of the day before the
    // logout hour is a different text: the day is part of the hiding.
    time_t now = time(nullptr);
    int today = token_day_seed(now, "");
    int shifted = token_day_seed(now, "24:00");
    EXPECT_NE(today, shifted);
    // The same name and code with the two seeds give different texts, so a token does not carry
    // over from one seed day to the next.
    EXPECT_NE(token_text(login, "12345", today), token_text(login, "12345", shifted));
}

// The code still matches the token, but the user is stored again after the lock and data resets.
// The check must then fail as not logged in.
TEST_F(SessionTest, LoggedOutUserIsRefused) {
    logged_in(99);
    xu.xlast_login = 0;
    user_lock_reset();
    user_data_reset();
    fill_user();
    store_user();
    EXPECT_EQ(check_with(token_for(99)), 0);
    EXPECT_NE(std::string(f_error_text()).find("Not currently logged in"), std::string::npos);
}

// Once the stored code is 0, neither a token carrying 0 nor one carrying the old code 99 passes.
TEST_F(SessionTest, ClearedSessionCodeRefusesEveryToken) {
    logged_in(99);
    ASSERT_EQ(session_code_write(0), 1);  // what logout leaves
    EXPECT_EQ(check_with(token_for(0)), 0);
    EXPECT_EQ(check_with(token_for(99)), 0);
}

// Each case stores one address at login and checks from another. With "3", IPv4 addresses are
// compared on their first three dotted parts, and with "4" on all four. IPv6 addresses are
// compared on their /64 network. Mixing IPv4 and IPv6 fails, and a short stored address gets no
// pass. I_NO_IPCHECK "true" turns the comparison off.
TEST_F(SessionTest, ClientAddressCheck) {
    struct Case { const char* stored; const char* now; const char* ipcheck; const char* no_ipcheck; int ok; } cases[] = {
        {"10.1.2.3", "10.1.2.200", "3", "", 1},    // same first three parts
        {"10.1.2.3", "10.9.2.3", "3", "", 0},      // second part differs
        {"10.1.2.3", "10.1.2.4", "4", "", 0},
        {"10.1.2.3", "10.9.2.3", "3", "true", 1},  // check switched off
        {"1.2", "10.9.2.3", "3", "", 0},           // no address is exempt for being short
        {"10.1.2.3", "::1", "3", "", 0},
        {"::1", "2001:db8::1", "3", "", 0},
        {"2001:db8:0:1::1", "2001:db8:0:1::99", "3", "", 1},  // the same /64 network
    };
    for (const auto& c : cases) {
        ini_set(I_IPCHECK, c.ipcheck);
        ini_set(I_NO_IPCHECK, c.no_ipcheck);
        // The user and the code are rewritten on every pass, so each case checks against its own
        // stored address.
        logged_in(4242, c.stored);
        // The checking address is set after logged_in, because that helper restores the address
        // that was there before it ran.
        g.remote_addr = c.now;
        int r = check_with(token_for(4242));
        EXPECT_EQ(r, c.ok) << c.stored << " " << c.now << " " << f_error_text();
        if (!c.ok) {
            EXPECT_NE(std::string(f_error_text()).find("E45"), std::string::npos);
            // The session's own address stays out of the page.
            EXPECT_EQ(std::string(f_error_text()).find(std::string("(") + c.stored + ")"), std::string::npos);
        }
    }
    // Only I_NO_IPCHECK needs resetting here, because SetUp sets I_IPCHECK again for the next
    // test.
    ini_set(I_NO_IPCHECK, "");
}

TEST_F(SessionTest, ValidFromIp) {
    logged_in(5, "10.1.2.3");
    ini_set(I_VALID_FROM_IP, "10.1.*,192.168.*");
    EXPECT_EQ(check_with(token_for(5)), 1) << f_error_text();
    ini_set(I_VALID_FROM_IP, "192.168.*");
    EXPECT_EQ(check_with(token_for(5)), 0);
    EXPECT_NE(std::string(f_error_text()).find("Invalid from ip address"), std::string::npos);
    ini_set(I_VALID_FROM_IP, "");
}

TEST_F(SessionTest, IdleTimeOut) {
    logged_in(7);
    // The last write was two hours ago.
    std::string data = acct_test::read_file(user_file(login));
    std::string from = "log_time " + std::to_string(xu.xlog_time);
    // The "log_time " line is replaced up to, but not including, its newline. At a clock of
    // 1000000 it would become "log_time 992800", two hours back, which is past the 60-minute limit
    // set in SetUp.
    size_t at = data.find("log_time ");
    ASSERT_NE(at, std::string::npos);
    size_t eol = data.find('\n', at);
    data.replace(at, eol - at, "log_time " + std::to_string(time(nullptr) - 7200));
    acct_test::write_file(user_file(login), data);
    // Checksums are switched off for this check because the file was edited outside the writer.
    ini_set(I_NO_CHECKSUM, "true");
    EXPECT_EQ(check_with(token_for(7)), 0);
    EXPECT_NE(std::string(f_error_text()).find("Login timed out after 60 mins"), std::string::npos);
    ini_set(I_NO_CHECKSUM, "");
}

TEST_F(SessionTest, CookieLines) {
    g.g_dserver = "domain=mail.example.org; ";
    g.g_http = "http://";
    std::string line = cookie_line("utok", "tok", 0);
    EXPECT_EQ(line,
              "Set-cookie: utok=tok; domain=mail.example.org; expires=Thu Jan  1 00:00:00 1970; HttpOnly; "
              "SameSite=Strict\n");
    g.g_http = "https://";
    EXPECT_NE(cookie_line("utok", "tok", 0).find("; HttpOnly; SameSite=Strict; Secure\n"), std::string::npos);
    EXPECT_NE(cookie_clear_line("fnmid").find("Set-cookie: fnmid=; domain=mail.example.org; "), std::string::npos);
    g.g_http = "http://";
    g.g_dserver.clear();

    // clear_session_cookies fills the token and code slots with lines that set empty values.
    // rfind(prefix, 0) returns 0 only when the line starts with that prefix.
    clear_session_cookies();
    EXPECT_EQ(g.cookie_lines[COOKIE_TOKEN].rfind("Set-cookie: utok=; ", 0), 0u);
    EXPECT_EQ(g.cookie_lines[COOKIE_CODE].rfind("Set-cookie: utokc=; ", 0), 0u);
}

// With cookies required, set_utokc writes a utokc line holding a positive number and keeps the
// same number in xu.gutokc. A second call gives a different number.
TEST_F(SessionTest, UtokcIsARandom62BitCode) {
    ini_set(I_REQUIRE_COOKIES, "true");
    ASSERT_EQ(set_utokc(), 1);
    const std::string& line = g.cookie_lines[COOKIE_CODE];
    // atoll reads the digits after "Set-cookie: utokc=" and stops at the following ";".
    long long in_cookie = atoll(line.c_str() + strlen("Set-cookie: utokc="));
    EXPECT_EQ(in_cookie, xu.gutokc);  // remembered for the cookie check
    EXPECT_GT(in_cookie, 0);
    int64_t first = in_cookie;
    ASSERT_EQ(set_utokc(), 1);
    EXPECT_NE(xu.gutokc, first);
    ini_set(I_REQUIRE_COOKIES, "");
}

// set_remember_cookie picks xu.xcookie strictly between 0 and SESSION_SECRET_LIMIT. It writes an
// fnmid line with the login and an fnmsig line with that number into the remember slot.
TEST_F(SessionTest, RememberMeSignature) {
    xu.xuser = login;
    ASSERT_EQ(set_remember_cookie(), 1);
    EXPECT_GT(xu.xcookie, 0);
    EXPECT_LT(xu.xcookie, SESSION_SECRET_LIMIT);
    // The signature survives the "c:" encoding of the user data, up to the largest one.
    EXPECT_EQ(tdecode(tencode(xu.xcookie)), xu.xcookie);
    // The largest allowed value and 63/64 of the limit test the encoding at the top of its range.
    EXPECT_EQ(tdecode(tencode(SESSION_SECRET_LIMIT - 1)), SESSION_SECRET_LIMIT - 1);
    EXPECT_EQ(tdecode(tencode(SESSION_SECRET_LIMIT / 64 * 63)), SESSION_SECRET_LIMIT / 64 * 63);
    const std::string& c = g.cookie_lines[COOKIE_REMEMBER];
    EXPECT_NE(c.find("Set-cookie: fnmid=" + login + "; "), std::string::npos);
    EXPECT_NE(c.find("Set-cookie: fnmsig=" + std::to_string(xu.xcookie) + "; "), std::string::npos);
    clear_remember_cookie();
    // After clearing, the first "fnmsig=" in the slot is the empty "fnmsig=; ", so no signature
    // value comes before it.
    EXPECT_EQ(g.cookie_lines[COOKIE_REMEMBER].find("fnmsig=; "), g.cookie_lines[COOKIE_REMEMBER].find("fnmsig="));
}

TEST(LoginNames, UserOnly) {
    ini_clear();
    struct Case { const char* name; const char* only; } cases[] = {
        {"alice@pop.example.org", "alice"},
        {"alice", "alice"},
        {"alice@home@pop.example.org", "alice@home"},
        {"@host", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(user_only(c.name), c.only) << c.name;
    ini_set(I_SUFFIX, ".isp");
    ini_set(I_PREFIX, "x-");
    EXPECT_EQ(user_only_ns("x-alice.isp@pop"), "alice");
    // The user part ".isp" has 4 characters, no more than the 4-character suffix, so the suffix
    // stays. The 2-character prefix length is still cut from the front, which leaves "sp".
    EXPECT_EQ(user_only_ns(".isp@pop"), "sp");  // not longer than the suffix: kept; the prefix length goes
    ini_clear();
}

// Every case starts from cleared settings with a primary host and force_primary on, then adds its
// own. The cases show the following rules. Names are trimmed. An empty host or "mailhost" takes
// the primary. A padded primary is accepted. @pop splits at the last "@" and sets the domain.
// Prefix and suffix wrap the name. "../" and "..\" are refused unless allowed.
TEST(LoginNames, SiteRules) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> settings;
        const char* user;
        const char* host;
        int ok;
        const char* want_user;
        const char* want_host;
        const char* want_domain;
    } cases[] = {
        {"default host", {}, "  alice  ", "", 1, "alice", "pop.example.org", ""},
        {"mailhost means none", {}, "alice", "mailhost", 1, "alice", "pop.example.org", ""},
        {"force_primary refuses another host", {}, "alice", "evil.example.net", 0, "", "", ""},
        {"force_primary accepts the primary", {}, "alice", " pop.example.org", 1, "alice", "pop.example.org", ""},
        {"own host", {{I_FORCE_PRIMARY, "false"}}, "alice", "other.example.net", 1, "alice", "other.example.net", ""},
        {"@pop", {{I_ATPOP, "true"}}, "alice@mx.example.com", "", 1, "alice", "mx.example.com", "mx.example.com"},
        {"@pop, two at signs", {{I_ATPOP, "true"}}, "a@b@mx.example.com", "", 1, "a@b", "mx.example.com", "mx.example.com"},
        {"suffix and prefix", {{I_SUFFIX, ".isp"}, {I_PREFIX, "x-"}}, "bob", "", 1, "x-bob.isp", "pop.example.org", ""},
        {"lower case", {{I_LOWERCASE_USERNAME, "true"}}, "BoB", "", 1, "bob", "pop.example.org", ""},
        {"empty name", {}, "   ", "", 0, "", "", ""},
        {"dot dot slash", {}, "../etc", "", 0, "", "", ""},
        {"dot dot backslash", {}, "..\\etc", "", 0, "", "", ""},
        {"dot dot allowed", {{I_ALLOW_DOTDOTSLASH, "true"}}, "a../b", "", 1, "a../b", "pop.example.org", ""},
    };
    for (const auto& c : cases) {
        ini_clear();
        ini_set(I_POPHOST, "pop.example.org");
        ini_set(I_FORCE_PRIMARY, "true");
        // The case's settings come after the defaults, so "own host" can turn force_primary off.
        for (auto& [k, v] : c.settings) ini_set(k, v);
        qlog.etext.clear();
        LoginName ln;
        EXPECT_EQ(login_name(c.user, c.host, ln), c.ok) << c.what;
        if (!c.ok) {
            // Every refusal must leave a non-empty error text.
            EXPECT_NE(*f_error_text(), '\0') << c.what;
            continue;
        }
        EXPECT_EQ(ln.user, c.want_user) << c.what;
        EXPECT_EQ(ln.host, c.want_host) << c.what;
        EXPECT_EQ(ln.domain, c.want_domain) << c.what;
    }
    ini_clear();
    qlog.etext.clear();
}

class NewUserDirTest : public WorkArea {};

// The plan lists in created the directories that did not exist before this login. Removal deletes
// the user directory and those parents even with a user_lock file inside, but leaves the work
// area's root.
TEST_F(NewUserDirTest, RemovesOnlyWhatThisLoginMade) {
    std::string fresh = "carol@pop.example.org";
    NewUserDir plan = new_user_dir_plan(fresh);
    ASSERT_FALSE(plan.created.empty());
    // The trailing slash makes create_dir create the directory itself.
    ASSERT_EQ(create_dir(plan.dir + "/"), 1);
    acct_test::write_file(plan.dir + "/user_lock", "PID=1, DATA=login\n");
    EXPECT_EQ(new_user_dir_remove(plan), 1);
    EXPECT_FALSE(acct_test::exists(plan.dir));
    for (const auto& d : plan.created) EXPECT_FALSE(acct_test::exists(d)) << d;
    EXPECT_TRUE(acct_test::exists(root));

    // A directory that was there before the login stays.
    ASSERT_EQ(create_dir(plan.dir + "/"), 1);
    // The plan is made after the directory exists, so created stays empty and removal leaves the
    // directory.
    NewUserDir again = new_user_dir_plan(fresh);
    EXPECT_TRUE(again.created.empty());
    EXPECT_EQ(new_user_dir_remove(again), 1);
    EXPECT_TRUE(acct_test::exists(plan.dir));

    // One with an inbox is kept.
    std::filesystem::remove_all(plan.dir);
    // Here the plan is made before the directory exists, so it is listed, yet an inbox index makes
    // removal return 0 and keep everything.
    NewUserDir inbox = new_user_dir_plan(fresh);
    ASSERT_EQ(create_dir(plan.dir + "/0/"), 1);
    acct_test::write_file(plan.dir + "/0/index.dat", "");
    EXPECT_EQ(new_user_dir_remove(inbox), 0);
    EXPECT_TRUE(acct_test::exists(plan.dir + "/0/index.dat"));
}

// With no setting, any name is valid. "a*,!andy" admits names matching a* except andy. "@file"
// reads the file from the templates directory and matches the first word of each line, ignoring
// case but matching whole words, so "bo" fails. A missing file refuses alice.
TEST_F(NewUserDirTest, ValidUser) {
    EXPECT_EQ(valid_user("anyone"), 1);
    ini_set(I_VALID_USER, "a*,!andy");
    EXPECT_EQ(valid_user("alice"), 1);
    EXPECT_EQ(valid_user("andy"), 0);
    EXPECT_EQ(valid_user("bob"), 0);
    ini_set(I_TEMPLATES, root.c_str());
    acct_test::write_file(root + "/allowed.txt", "alice extra words\nbob\n");
    ini_set(I_VALID_USER, "@allowed.txt");
    EXPECT_EQ(valid_user("ALICE"), 1);
    EXPECT_EQ(valid_user("bo"), 0);
    ini_set(I_VALID_USER, "@missing.txt");
    EXPECT_EQ(valid_user("alice"), 0);
    ini_set(I_VALID_USER, "");
}

}  // namespace
