/*
 * Checks the log, using the ConfigTest fixture, so each test writes to its own temporary file with
 * debug lines off. The tests cover which levels reach the file, lines held before the settings are
 * read, the accumulated error text, masking of passwords and tokens, the file modes of the log and
 * stats files, writing a large page in full, and escaping of error text shown on a page.
 */
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "quillpad/config/log.h"
#include "quillpad/request/page_error.h"

using Log = ConfigTest;

// imsg lines are dropped until qlog.dodebug is set, while emsg and tmsg lines are always written.
// A line starts with a three-letter month, the day, the time and "0: ".
TEST_F(Log, LevelsAfterStartup) {
    imsg("debug line");
    emsg("error line");
    tmsg("topic line");
    std::string log = log_text();
    EXPECT_EQ(log.find("debug line"), std::string::npos);
    EXPECT_NE(log.find("error line"), std::string::npos);
    EXPECT_NE(log.find("topic line"), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex("^[A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d 0: error line\n")));
    qlog.dodebug = true;
    imsg("now debugging");
    EXPECT_NE(log_text().find("now debugging"), std::string::npos);
}

// While pre_ini is set, lines are held and no file is created. The first line after it clears
// writes the held lines first, into the file named at that time, in their original order.
TEST_F(Log, StartupLinesReachTheConfiguredFile) {
    qlog.pre_ini = true;
    qlog.log_file = dir + "/early.log";
    imsg("before settings");
    EXPECT_EQ(access(qlog.log_file.c_str(), F_OK), -1);
    qlog.log_file = dir + "/final.log";
    qlog.pre_ini = false;
    emsg("after settings");
    std::string log = slurp(dir + "/final.log");
    EXPECT_LT(log.find("before settings"), log.find("after settings"));
}

// log_flush_startup(true) writes held lines when an error is among them. A held set containing
// only a debug line leaves nothing in the log.
TEST_F(Log, StartupErrorIsNotLostWithoutFurtherLines) {
    qlog.pre_ini = true;
    emsg("E21: missing");
    log_flush_startup(true);
    EXPECT_NE(log_text().find("E21: missing"), std::string::npos);
    qlog.pre_ini = true;
    imsg("only debug");
    log_flush_startup(true);
    EXPECT_EQ(log_text().find("only debug"), std::string::npos);
}

// Each f_error message is appended followed by g.gbr. The total is cut to 511 characters.
TEST_F(Log, ErrorTextAccumulatesAndIsCut) {
    g.gbr = "<br>";
    f_error("first %d", 1);
    f_error("second");
    EXPECT_STREQ(f_error_text(), "first 1<br>second<br>");
    f_error("%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(strlen(f_error_text()), 511u);
    f_error_clear();
    EXPECT_STREQ(f_error_text(), "");
}

// mmmdd gives a three-letter month and a two-digit day. log_topic is true when the word is one of
// the space-separated words in I_LOG, and false for an empty word.
TEST_F(Log, MmmddAndTopics) {
    EXPECT_TRUE(std::regex_match(mmmdd(), std::regex("[A-Z][a-z]{2}[0-3][0-9]")));
    ini.values[I_LOG] = "query form";
    EXPECT_TRUE(log_topic("form"));
    EXPECT_FALSE(log_topic("lock"));
    EXPECT_FALSE(log_topic(""));
}

TEST_F(Log, SecretsAreMasked) {
    // Values after password-like field names are masked up to the next '&', in any letter case and
    // inside longer names such as "xpop_pass3". So are the arguments of POP PASS and AUTH PLAIN,
    // while USER is left as is.
    struct { const char* in; const char* out; } cases[] = {
        {"user=bob&pass=x&b=2", "user=bob&pass=****&b=2"},
        {"xpop_pass3=abc", "xpop_pass3=****"},
        {"Password=abc&q", "Password=****&q"},
        {"PASS hunter2", "PASS ****"},
        {"pass secret", "pass ****"},
        {"AUTH PLAIN AGJvYgBzZWNyZXQ=", "AUTH PLAIN ****"},
        {"USER bob", "USER bob"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(mask_secret_line(c.in), c.out) << c.in;
    // The mask is applied even when the password value is empty.
    EXPECT_EQ(mask_secret_fields("a=1&&pass="), "a=1&&pass=****");
}

// Every log line passes through mask_log_text, whatever wrote it.
TEST_F(Log, SecretsInFreeTextAreMasked) {
    // Token and password values in queries, cookies and forms are masked up to the next separator,
    // and a whole HTTP_COOKIE value is masked. fnmid and plain "a==b" text are left untouched.
    struct { const char* in; const char* out; } cases[] = {
        {"Query=cmd=list&utoken=jo@h_ab12&fld=0", "Query=cmd=list&utoken=****&fld=0"},
        {"Serve cookie1: Set-cookie: utok=jo@h_ab12; domain=h; expires=x",
         "Serve cookie1: Set-cookie: utok=****; domain=h; expires=x"},
        {"Set-cookie: fnmid=jo@h; expires=x\nSet-cookie: fnmsig=123; expires=x",
         "Set-cookie: fnmid=jo@h; expires=x\nSet-cookie: fnmsig=****; expires=x"},
        {"HTTP_COOKIE=utok=a; utokc=b; fnmsig=c", "HTTP_COOKIE=****"},
        {"Can't find cookie utokc= in utok=a; fnmid=jo", "Can't find cookie utokc= in utok=****; fnmid=jo"},
        {"Form {user=jo&newpass=s3cr3t}", "Form {user=jo&newpass=****}"},
        {"url=\"x?utoken=t1\" pass_file=/tmp/p", "url=\"x?utoken=****\" pass_file=****"},
        {"cmd=list fld=0 a==b", "cmd=list fld=0 a==b"},
    };
    for (auto& c : cases) EXPECT_EQ(mask_log_text(c.in), c.out) << c.in;
}

TEST_F(Log, LogAndStatsFilesArePrivate) {
    qlog.pre_ini = false;
    ini.values[I_STATS_PATH] = dir;
    emsg_do(3, "a line");
    log_stats("bob@h", "127.0.0.1", 1, 1, "");
    // Both the log file and the daily stats file must end up with mode 0600.
    for (const std::string& f : {qlog.log_file, dir + "/quilp" + mmmdd() + ".stats"}) {
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
}

TEST_F(Log, LargePageIsWrittenWhole) {
    std::string out_path = dir + "/page.out";
    fflush(stdout);
    // fd 1 is saved with dup and restored with dup2, so later tests write to the real stdout
    // again. All 100001 bytes must arrive, and gsent must count them.
    int saved = dup(1);
    FILE* f = freopen(out_path.c_str(), "w", stdout);
    ASSERT_NE(f, nullptr);
    std::string big(100000, 'p');
    long before = qlog.gsent;
    gprintf("%s\n", big.c_str());
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(slurp(out_path), big + "\n");
    EXPECT_EQ(qlog.gsent - before, 100001);
}

// An error text can carry request data (a client's Content-Type, REMOTE_ADDR,
// form values): the page shows it as text, keeping only the line breaks the
// messages themselves put in.
TEST_F(Log, ErrorOnThePageIsText) {
    struct Case {
        const char* name;
        bool wml;
        const char* br;
        std::string text;
        std::vector<std::string> present, absent;
    };
    const std::vector<Case> cases = {
        {"remote address with markup", false, "<br>",
         "*** Hacking attempt from <script>alert(1)</script> ***",
         {"<br> Error: *** Hacking attempt from &lt;script&gt;alert(1)&lt;/script&gt; *** <br>"}, {"<script"}},
        {"content type with an attribute", false, "<br>",
         "E9: Can't find boundary in mime contents multipart/x\"><img src=x onerror=alert(1)>",
         {"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"}, {"<img"}},
        {"the message's own line break stays", false, "<br>", "E21: Unable to find ini file in {/x} <br>\n",
         {"{/x} <br>"}, {"&lt;br&gt;"}},
        {"wml", true, "<br/>", "from <go href=\"x\"/> & more",
         {"<wml><p>Error: from &lt;go href=&quot;x&quot;/&gt; &amp; more </p></wml>"}, {"<go"}},
        {"command line: no line breaks", false, "", "a <b> c", {"Error: a &lt;b&gt; c"}, {"<b>"}},
    };
    // From here on, emsg also writes an error page to stdout.
    page_error_install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.gwml = c.wml;
        g.gbr = c.br;
        std::string out_path = dir + "/error.out";
        fflush(stdout);
        int saved = dup(1);
        ASSERT_NE(freopen(out_path.c_str(), "w", stdout), nullptr);
        emsg("%s", c.text.c_str());
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::string page = slurp(out_path);
        for (const std::string& p : c.present) EXPECT_NE(page.find(p), std::string::npos) << page;
        for (const std::string& a : c.absent) EXPECT_EQ(page.find(a), std::string::npos) << page;
        // Only the first 20 characters are compared, which is enough to show the log keeps the
        // unescaped text.
        EXPECT_NE(log_text().find(c.text.substr(0, 20)), std::string::npos);  // the log keeps it as sent
    }
}

TEST_F(Log, StatsFiles) {
    ini.values[I_STATS_PATH] = dir;
    // The stats line holds a number, the login, the address, the two counts, then a space and a
    // line end.
    log_stats("bob@h", "127.0.0.1", 3, 4096, "");
    std::string stats = slurp(dir + "/quilp" + mmmdd() + ".stats");
    EXPECT_TRUE(std::regex_match(stats, std::regex("\\d+ bob@h 127\\.0\\.0\\.1 3 4096 \n")));
    ini.values[I_STATS] = "true";
    // With I_STATS on, each call appends one "+" to "<name>_tpl.s".
    log_tpl_stat("list");
    log_tpl_stat("list");
    EXPECT_EQ(slurp(dir + "/list_tpl.s"), "++");
}
