// Hostile requests against the whole program: response headers that cannot
// be split and say what they are, redirects only where the site allows, and
// secrets that never reach the log or a dump.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

// Keeps the response up to and including the newline that ends the last header line, dropping the
// blank line; with no blank line at all, npos + 1 wraps to 0 and the result is empty, so every
// header check then fails instead of searching the page body.
std::string header_of(const std::string& out) { return out.substr(0, out.find("\n\n") + 1); }

// Counts lines whose first characters are the prefix; the match is case-sensitive, and text that
// merely appears later in a line is not counted.
int lines_starting(const std::string& header, const std::string& prefix) {
    int n = 0;
    for (size_t at = 0; at < header.size();) {
        size_t nl = header.find('\n', at);
        if (header.compare(at, prefix.size(), prefix) == 0) n++;
        // A last line with no newline moves the position to the end, so it is still checked once
        // and the loop stops.
        at = nl == std::string::npos ? header.size() : nl + 1;
    }
    return n;
}

}  // namespace

using Hostile = Program;

// Three kinds of page each get exactly one Content-type with a UTF-8 charset, at most one cache
// header, the nosniff and no-referrer headers, and a policy whose script-src allows no inline
// script.
TEST_F(Hostile, EveryPageSaysWhatItIs) {
    struct {
        const char* why;
        std::string env;
        std::string settings;
    } cases[] = {
        {"a page without a session", "REQUEST_METHOD=GET QUERY_STRING=cmd=nosuch", ""},
        {"a POST on a site that does not cache posts", "REQUEST_METHOD=POST QUERY_STRING=cmd=nosuch CONTENT_LENGTH=0",
         "cache_posts false\n"},
        {"a WML site", "REQUEST_METHOD=GET QUERY_STRING=cmd=nosuch", "wml true\n"},
    };
    for (auto& c : cases) {
        // The file is appended to, so settings pile up: the WML case still runs with cache_posts
        // false from the case before it.
        std::ofstream(dir + "/site.ini", std::ios::app) << c.settings;
        run(c.env);
        std::string h = header_of(out);
        // Exactly one: a page may neither lack its type nor carry two that a browser could choose
        // between.
        EXPECT_EQ(lines_starting(h, "Content-type: "), 1) << c.why << "\n" << h;
        EXPECT_NE(h.find("charset=\"UTF-8\""), std::string::npos) << c.why << "\n" << h;
        // Both spellings are counted because lines_starting is case-sensitive; the limit of one
        // also allows none.
        EXPECT_LE(lines_starting(h, "Cache-Control: ") + lines_starting(h, "Cache-control: "), 1) << c.why << "\n" << h;
        EXPECT_EQ(lines_starting(h, "X-Content-Type-Options: nosniff"), 1) << c.why;
        EXPECT_EQ(lines_starting(h, "Referrer-Policy: no-referrer"), 1) << c.why;
        EXPECT_NE(h.find("Content-Security-Policy: "), std::string::npos) << c.why;
        EXPECT_NE(h.find("frame-ancestors 'self'"), std::string::npos) << c.why;
        size_t script = h.find("script-src ");
        ASSERT_NE(script, std::string::npos) << h;
        // The directive runs from "script-src " to the next semicolon; when none follows, the
        // length is huge and substr takes the rest of the header.
        std::string directive = h.substr(script, h.find(';', script) - script);
        EXPECT_EQ(directive.find("unsafe-inline"), std::string::npos) << "inline script runs only by its hash: " << h;
    }
}

// The site's content_security_policy setting is sent as written and the built-in policy is not
// added beside it.
TEST_F(Hostile, SitePolicyReplacesTheBuiltInOne) {
    std::ofstream(dir + "/site.ini", std::ios::app) << "content_security_policy default-src https:; frame-ancestors 'self'\n";
    run("REQUEST_METHOD=GET QUERY_STRING=cmd=nosuch");
    std::string h = header_of(out);
    // The newline in the searched text proves the header value ends exactly where the setting
    // ends.
    EXPECT_NE(h.find("Content-Security-Policy: default-src https:; frame-ancestors 'self'\n"), std::string::npos) << h;
    EXPECT_EQ(lines_starting(h, "Content-Security-Policy: "), 1);
}

// The request's vhost names a settings section and lands in links; it never
// adds a header line nor becomes the cookie domain.
TEST_F(Hostile, VhostFromTheRequestIsAHostNameOrNothing) {
    // Only the plain host name is kept; each other vhost carries an encoded CR, LF, blank, quote
    // or angle bracket and is replaced by the server's own name.
    struct {
        const char* vhost;
        const char* logged_host;
    } cases[] = {
        {"other.example", "host=other.example"},
        {"evil%0d%0aSet-cookie:%20utok=planted", "host=host.example"},
        {"evil%0aLocation:%20http://evil.example/", "host=host.example"},
        {"a%20b", "host=host.example"},
        {"x%22%3e%3cscript%3e", "host=host.example"},
    };
    for (auto& c : cases) {
        // The quotes keep the whole QUERY_STRING, ampersands included, as one word; the vhost
        // stays URL-encoded here, so %0d%0a only becomes CR LF inside the program.
        run(std::string("SERVER_NAME=Host.Example REQUEST_METHOD=GET 'QUERY_STRING=cmd=list&utoken=nobody_1&vhost=") +
            c.vhost + "'");
        std::string h = header_of(out);
        // A refused vhost is logged as SERVER_NAME in lower case: "Host.Example" appears as
        // host=host.example.
        EXPECT_NE(log.find(c.logged_host), std::string::npos) << c.vhost << "\n" << log;
        EXPECT_EQ(h.find("planted"), std::string::npos) << c.vhost << "\n" << h;
        EXPECT_EQ(lines_starting(h, "Location:"), 0) << c.vhost;
        // Cookies carry the server's own name, whatever the request said.
        for (size_t at = h.find("domain="); at != std::string::npos; at = h.find("domain=", at + 1))
            EXPECT_EQ(h.compare(at, 20, "domain=host.example;"), 0) << c.vhost << "\n" << h;
    }
}

// Three outcomes: follows means a refresh to the URL, leaving means a warning page with no
// refresh, refused means neither; the same host in any case, scheme or port, a local path and the
// allowed prefix are followed.
TEST_F(Hostile, RedirectsGoOnlyWhereTheSiteAllows) {
    std::ofstream(dir + "/site.ini", std::ios::app) << "redirect_allow https://partner.example/docs\n";
    enum Result { follows, leaving, refused };
    struct {
        const char* url;  // URL-encoded, as a link carries it
        Result expect;
    } cases[] = {
        {"http://host.example/help.html", follows},
        {"https://HOST.example:8443/x", follows},
        {"/cgi-bin/other", follows},
        {"https://partner.example/docs/a", follows},
        {"https://partner.example/docsevil", leaving},
        {"https://partner.example.evil/docs/a", leaving},
        {"http://host.example.evil.com/", leaving},
        {"http://host.example@evil.example/", leaving},
        {"https://evil.example/%22%3E%3Cscript%3Ealert(1)%3C/script%3E", leaving},
        {"//evil.example/", refused},
        {"/%5Cevil.example/", refused},
        {"javascript:alert(1)", refused},
        {"data:text/html,x", refused},
        {"http://host.example/%0d%0aSet-cookie:%20a=b", refused},
    };
    for (auto& c : cases) {
        run(std::string("SERVER_NAME=host.example REQUEST_METHOD=GET 'QUERY_STRING=cmd=url&url=") + c.url + "'");
        // These two markers tell the outcomes apart; a refused URL shows neither.
        bool refreshes = out.find("HTTP-EQUIV=\"Refresh\"") != std::string::npos;
        bool leaves = out.find("You are leaving this site") != std::string::npos;
        EXPECT_EQ(refreshes, c.expect == follows) << c.url << "\n" << out;
        EXPECT_EQ(leaves, c.expect == leaving) << c.url << "\n" << out;
        // Even the URL carrying an encoded script tag must not have it written back into the page.
        EXPECT_EQ(out.find("<script"), std::string::npos) << c.url;
        // The CR LF case must not turn into a header line of its own.
        EXPECT_EQ(lines_starting(header_of(out), "Set-cookie: a"), 0) << c.url;
    }
}

// Every secret is tagged SECRET_, so one search of the log covers the query, the cookies, the form
// and both kinds of multipart body.
TEST_F(Hostile, SecretsNeverReachTheLog) {
    const std::string cookie = "'HTTP_COOKIE=utok=SECRET_TOK1; utokc=SECRET_CODE2; fnmid=jo@pop; fnmsig=SECRET_SIG3'";
    struct {
        const char* why;
        std::string env;
        std::string body;
    } cases[] = {
        {"query and cookies", "REQUEST_METHOD=GET 'QUERY_STRING=cmd=list&utoken=SECRET_TOK4&x=1' " + cookie, ""},
        {"form login", "REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded " + cookie,
         "cmd=login&user=jo&pass=SECRET_PW5&utoken=SECRET_TOK6"},
        {"multipart without a boundary (the error path logs the environment)",
         "REQUEST_METHOD=POST CONTENT_TYPE=multipart/form-data 'QUERY_STRING=utoken=SECRET_TOK7' " + cookie,
         "--x\r\nContent-Disposition: form-data; name=\"pass\"\r\n\r\nSECRET_PW8\r\n--x--\r\n"},
        {"multipart with a password part",
         "REQUEST_METHOD=POST 'CONTENT_TYPE=multipart/form-data; boundary=x' " + cookie,
         "--x\r\nContent-Disposition: form-data; name=\"newpass\"\r\n\r\nSECRET_PW9\r\n"
         "--x\r\nContent-Disposition: form-data; name=\"utoken\"\r\n\r\nSECRET_TOK10\r\n--x--\r\n"},
    };
    // Turns on logging of the query, the form, the cookies and the query string, so each source of
    // a secret is written if it is not masked.
    std::ofstream(dir + "/site.ini", std::ios::app) << "log query form cookie query_string\n";
    for (auto& c : cases) {
        run(c.env + " CONTENT_LENGTH=" + std::to_string(c.body.size()), "", c.body);
        // A log with content shows the fields were written, so the missing SECRET_ cannot come
        // from an empty file.
        EXPECT_FALSE(log.empty()) << c.why;
        EXPECT_EQ(log.find("SECRET_"), std::string::npos) << c.why << "\n" << log;
        struct stat st {};
        // The site log in the work area must be readable and writable by its owner only.
        ASSERT_EQ(stat((dir + "/site.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.why;
    }
}

// With dump true the program writes the environment to dump.env and the body to dump.in; a
// password value is shown as ****, a multipart password part is left out whole, and the other
// fields stay readable.
TEST_F(Hostile, DumpsKeepNoSecrets) {
    std::ofstream(dir + "/site.ini", std::ios::app) << "dump true\n";
    const std::string cookie = "'HTTP_COOKIE=utok=SECRET_TOK1; fnmsig=SECRET_SIG2'";
    struct {
        std::string type;
        std::string body;
        const char* kept;  // what the dump still shows of the form
    } cases[] = {
        {"application/x-www-form-urlencoded", "user=jo&pass=SECRET_PW3&utoken=SECRET_TOK4", "user=jo&pass=****"},
        {"'multipart/form-data; boundary=b'",
         "--b\r\nContent-Disposition: form-data; name=\"pass\"\r\n\r\nSECRET_PW5\r\n--b\r\n"
         "Content-Disposition: form-data; name=\"user\"\r\n\r\njo\r\n--b--\r\n",
         "name=\"user\"\r\n\r\njo\r\n"},
    };
    for (auto& c : cases) {
        run("REQUEST_METHOD=POST 'QUERY_STRING=cmd=x&utoken=SECRET_TOK6' " + cookie + " CONTENT_TYPE=" + c.type +
                " CONTENT_LENGTH=" + std::to_string(c.body.size()),
            "", c.body);
        std::string env = slurp(dir + "/dump.env"), in = slurp(dir + "/dump.in");
        EXPECT_EQ(env.find("SECRET_"), std::string::npos) << env;
        EXPECT_EQ(in.find("SECRET_"), std::string::npos) << in;
        EXPECT_NE(in.find(c.kept), std::string::npos) << in;
        // The utoken in the query string is masked in place, so the rest of the query is still
        // shown.
        EXPECT_NE(env.find("QUERY_STRING=cmd=x&utoken=****"), std::string::npos) << env;
    }
}
