/*
 * Tests the ini settings layer on the global `ini` state and `wm_ini_get`. They cover key lookup,
 * the root name and program directory taken from the script or program path, reading an ini file
 * with `vhost` sections, defaults and structured keys, the log lines for a missing file, and
 * host:port values. The ini file's name follows the root name, so each test calls `ini_setscript`
 * before `write` and `ini_read`: `/cgi-bin/site` makes `ini_read` look for `site.ini` in the
 * program's directory.
 */
#include <gtest/gtest.h>

#include "config_fixture.h"
#include "quillpad/config/wm_ini.h"

using Settings = ConfigTest;

// An unset key reads as an empty string that callers can use without a null check. `ini_find` maps
// a lower-case key name to its index and gives -1 for a name not in the table.
TEST_F(Settings, LookupOfUnsetKeyIsEmptyNeverNull) {
    EXPECT_STREQ(wm_ini_get(I_POPHOST), "");
    EXPECT_EQ(ini_find("pophost"), I_POPHOST);
    EXPECT_EQ(ini_find("nosuchkey"), -1);
}

TEST_F(Settings, RootNameAndProgramDirectory) {
    // The expected roots keep the name up to its first dot (`web.mail.cgi` gives `web`). A path
    // part after the `.cgi` name is ignored, a Windows path splits at backslashes, and `fernmail`
    // is the fallback when the path yields no name.
    struct { const char* script; const char* root; } cases[] = {
        {"/cgi-bin/mail.cgi/extra", "mail"}, {"/cgi-bin/web.mail.cgi", "web"}, {"", "fernmail"},
        {"C:\\bin\\box.exe", "box"}, {"/", "fernmail"},
    };
    for (auto& c : cases) {
        ini_setscript(c.script);
        EXPECT_EQ(ini.rootname, c.root) << c.script;
    }
    // `ini_setprogram` overrides the root name set from the script (`velo` becomes `quill`) and
    // sets `xroot` to the program's directory. A program name without a slash gives `.` as the
    // directory.
    ini_setscript("/cgi-bin/velo");
    ini_setprogram("/opt/site/quill.cgi");
    EXPECT_EQ(ini.xroot, "/opt/site");
    EXPECT_EQ(ini.rootname, "quill");
    ini_setprogram("quillpad");
    EXPECT_EQ(ini.xroot, ".");
}

// `PopHost` shows that key names ignore case and that values are trimmed. With two `fetch_min`
// lines the later one wins, and `FALSE` reads as empty. `body_add` lines accumulate. Lines inside
// a `vhost` section are used only when its name matches the host passed to `ini_read`, so
// `other.example` and its unknown key are passed over silently.
TEST_F(Settings, ReadsKeysSectionsAndDefaults) {
    ini_setscript("/cgi-bin/site");
    write("site.ini",
          "# comment\n"
          "PopHost  Mail.Example.ORG  \n"
          "templates /srv/tpl\n"
          "fetch_min 10\n"
          "fetch_min 20\n"
          "reply_prefix FALSE\n"
          "body_add first line\n"
          "body_add second line\n"
          "bogus_key 1\n"
          "smtphost\n"
          "vhost other.example\n"
          "pophost wrong\n"
          "body_add never\n"
          "bogus_in_section x\n"
          "vend\n"
          "vhost mine.example\n"
          "domain mine.example\n"
          "vend\n");
    // The host is given in mixed case and still selects the `mine.example` section, so section
    // names are compared ignoring case.
    ASSERT_EQ(ini_read((dir + "/prog").c_str(), "MINE.example"), 1);
    EXPECT_STREQ(wm_ini_get(I_POPHOST), "Mail.Example.ORG");
    EXPECT_STREQ(wm_ini_get(I_FETCH_MIN), "20");
    EXPECT_STREQ(wm_ini_get(I_REPLY_PREFIX), "");
    EXPECT_STREQ(wm_ini_get(I_BODY_ADD), "first line\r\nsecond line");
    EXPECT_STREQ(wm_ini_get(I_DOMAIN), "mine.example");
    // `templates` also sets the work area when no `workarea` line is given, and `log_file`
    // defaults to the root name plus `.log`.
    EXPECT_STREQ(wm_ini_get(I_WORKAREA), "/srv/tpl");
    EXPECT_STREQ(wm_ini_get(I_LOG_FILE), "site.log");
    EXPECT_STREQ(wm_ini_get(I_PORT), "110");
    EXPECT_STREQ(wm_ini_get(I_USER_PREFIX), "u_");
    EXPECT_STRNE(wm_ini_get(I_SMTPHOST), "");  // host name default
    EXPECT_TRUE(ini_true(I_CACHE_POSTS));
    EXPECT_EQ(ini.config_file, dir + "/site.ini");
    std::string log = log_text();
    // An unknown key outside any section is logged with error code E24. The one inside the skipped
    // section never reaches the log.
    EXPECT_NE(log.find("E24: Unknown ini file setting line 8 {bogus_key}"), std::string::npos);
    EXPECT_EQ(log.find("bogus_in_section"), std::string::npos);
    // A second read starts body_add afresh.
    ASSERT_EQ(ini_read((dir + "/prog").c_str(), "mine.example"), 1);
    // Reading the same file again gives the same two lines, not four, so `body_add` does not pile
    // up across calls to `ini_read`.
    EXPECT_STREQ(wm_ini_get(I_BODY_ADD), "first line\r\nsecond line");
}

// A `match` line holds a header, a quoted text and the rest as the value, and a leading `!` inside
// the quotes sets `negate`. A `work` range may be written `a-m` or as two blank-separated letters.
// `tpl_set` values may start with `$templates`.
TEST_F(Settings, StructuredKeys) {
    ini_setscript("/s");
    // `vhost_match` names this environment variable, and its value (not the host passed to
    // `ini_read`) selects the `vhost` section, ignoring case.
    setenv("QP_TEST_HOST", "Virtual.Example", 1);
    write("s.ini",
          "templates /t\n"
          "match From \"!spam\" colour red text\n"
          "match Subject \"urgent\" flag 1\n"
          "match broken no quotes\n"
          "work a-m /w1\n"
          "work n   z /w2\n"
          "auto_login 3 http://x/y /tmp/p extra\n"
          "auto_login 11 http://bad /p\n"
          "tpl_set 2 $templates/blue\n"
          "tpl_set 30 /nope\n"
          "vhost_match QP_TEST_HOST\n"
          "vhost virtual.example\n"
          "var1 inside\n"
          "vend\n");
    ASSERT_EQ(ini_read((dir + "/p").c_str(), ""), 1);
    // `match broken no quotes` has no quoted text and is dropped. Of the two kept, the later line
    // (`Subject`) sits at index 0.
    ASSERT_EQ(ini.matches.size(), 2u);
    EXPECT_EQ(ini.matches[0].header, "Subject");
    EXPECT_EQ(ini.matches[1].text, "spam");
    EXPECT_TRUE(ini.matches[1].negate);
    EXPECT_EQ(ini.matches[1].value, "red text");
    ASSERT_EQ(ini.work.size(), 2u);
    // The concatenations check the first letter, last letter and directory of each range together,
    // e.g. `a`+`m`+`/w1`.
    EXPECT_EQ(ini.work[0].first + ini.work[0].last + ini.work[0].dir, "am/w1");
    EXPECT_EQ(ini.work[1].first + ini.work[1].last + ini.work[1].dir, "nz/w2");
    EXPECT_EQ(ini.auto_login[3].url, "http://x/y");
    EXPECT_EQ(ini.auto_login[3].extra, "extra");
    EXPECT_EQ(ini.vhost, "virtual.example");
    EXPECT_EQ(ini.vhost_matched, "virtual.example");  // the request takes it over for its links
    EXPECT_STREQ(wm_ini_get(I_VAR1), "inside");
    ini.user_tpl_set = 2;
    // `$templates` is replaced by the `templates` value `/t`.
    EXPECT_EQ(get_tpl_dir(), "/t/blue");
    EXPECT_EQ(get_tpl_dir(), "/t/blue");  // expanded once
    ini.user_tpl_set = 5;
    // Set 5 has no `tpl_set` line, so the plain templates directory is returned.
    EXPECT_EQ(get_tpl_dir(), "/t");
    // The variable is removed so later tests do not select this section.
    unsetenv("QP_TEST_HOST");
}

// When no ini file is found, `ini_read` returns 0. E21 names the bare file, and E23 lists the
// program's directory, `/etc` and `/etc/<root>/`, separated by `<br>`.
TEST_F(Settings, MissingFileReportsEveryPlaceLookedIn) {
    ini_setscript("/cgi-bin/absent_qp_site");
    EXPECT_EQ(ini_read((dir + "/prog").c_str(), ""), 0);
    std::string log = log_text();
    EXPECT_NE(log.find("E21: Unable to find ini file in {absent_qp_site.ini}"), std::string::npos);
    EXPECT_NE(log.find("E23: Also looked in {" + dir + "/absent_qp_site.ini} <br> and {/etc/absent_qp_site.ini} <br> "
                       "and {/etc/absent_qp_site/absent_qp_site.ini} <br>"),
              std::string::npos)
        << log;
}

// An `original_pophost` equal to `pophost` is cleared to empty.
TEST_F(Settings, PophostEqualToOriginalIsDisregarded) {
    ini_setscript("/o");
    write("o.ini", "pophost a.example\noriginal_pophost a.example\n");
    ASSERT_EQ(ini_read((dir + "/p").c_str(), ""), 1);
    EXPECT_STREQ(wm_ini_get(I_ORIGINAL_POPHOST), "");
}

// A server written with its port: the host setting keeps only the host (it
// names users' directories), the port goes where the connection takes it.
TEST_F(Settings, ServerSettingsWithAPort) {
    // A port written on `pophost` wins over a `port` line (1100 over 110), and brackets around an
    // IPv6 host are removed. A bare `::1` is not split, so the default port 110 stays. A
    // non-numeric port leaves the whole value as the host and is logged. `smtp_port` defaults to
    // 25.
    struct {
        const char* file;
        const char* pophost;
        const char* port;
        const char* smtphost;
        const char* smtp_port;
    } cases[] = {
        {"pophost mail.example:1100\nsmtphost relay.example:2525\n", "mail.example", "1100", "relay.example", "2525"},
        {"pophost [::1]:1995\n", "::1", "1995", nullptr, "25"},
        {"pophost mail.example:1100\nport 110\n", "mail.example", "1100", nullptr, "25"},
        {"pophost mail.example\nport 1110\n", "mail.example", "1110", nullptr, "25"},
        {"pophost ::1\n", "::1", "110", nullptr, "25"},
        {"pophost mail.example:bad\n", "mail.example:bad", "110", nullptr, "25"},
        {"pophost new.example:1100\noriginal_pophost old.example:110\n", "new.example", "1100", nullptr, "25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Later cases omit keys that earlier ones set, such as `port` and `smtphost`, so the
        // settings are cleared before each file is read.
        ini_clear();
        ini_setscript("/q");
        write("q.ini", c.file);
        ASSERT_EQ(ini_read((dir + "/q").c_str(), ""), 1);
        EXPECT_STREQ(wm_ini_get(I_POPHOST), c.pophost);
        EXPECT_STREQ(wm_ini_get(I_PORT), c.port);
        if (c.smtphost) EXPECT_STREQ(wm_ini_get(I_SMTPHOST), c.smtphost);
        EXPECT_STREQ(wm_ini_get(I_SMTP_PORT), c.smtp_port);
    }
    // Only the last case's values remain here: `original_pophost` keeps its host and loses its
    // `:110`.
    EXPECT_STREQ(wm_ini_get(I_ORIGINAL_POPHOST), "old.example");
    EXPECT_NE(slurp(qlog.log_file).find("Invalid port in setting pophost mail.example:bad"), std::string::npos);
}
