// Template files: splitting, directives, includes, names, sets and frames.
#include "tpl_fixture.h"
#include "common/capture.h"
#include "common/files.h"
#include "quillpad/request/cgilib.h"

#include <unistd.h>

#include <vector>

namespace {

using Segs = std::vector<std::string>;

// ifish cuts a line into pieces so that each directive stands as a piece of its own. Plain text
// and a lone variable reference stay whole. A directive whose closing markers are missing is left
// as it is. For example, "<%%ifequal%%v%%1%%>" gives "<", then the directive with its variable and
// value, then ">".
TEST(Ifish, SplitsDirectivesOff) {
    // This TEST has no fixture, so settings left by an earlier test are cleared here by hand
    // before splitting.
    ini_clear();
    struct {
        const char* line;
        Segs want;
    } cases[] = {
        {"plain text", {"plain text"}},
        {"a %%x%% b", {"a %%x%% b"}},  // a variable alone is no directive
        {"%%ifdef%%x%%A%%else%%B%%endif%%", {"%%ifdef%%x%%", "A", "%%else%%", "B", "%%endif%%"}},
        {"<%%ifequal%%v%%1%%>", {"<", "%%ifequal%%v%%1%%", ">"}},
        {"%%set%%n%%v%% tail", {"%%set%%n%%v%%", " tail"}},
        {"x%%do(/bin/echo %%a%%)%%y", {"x", "%%do(/bin/echo %%a%%)%%", "y"}},
        {"%%ifdef%%x", {"%%ifdef%%x"}},                      // closing markers missing
        {"%%settings%%!", {"%%settings%%", "!"}},             // a variable named like a directive
        {"%%begin_list%%%%n%%%%end_list%%", {"%%begin_list%%", "%%n%%", "%%end_list%%"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ifish(c.line), c.want) << c.line;
}

// With no separator configured, fix_bars changes nothing. Once "||" is set, "||user||" becomes
// "%%user%%", while the spaced " || " between words is kept.
TEST(FixBars, SecondMarkerSpelling) {
    ini_clear();
    EXPECT_EQ(fix_bars("||user||"), "||user||");
    ini_set(I_SEPARATOR, "||");
    EXPECT_EQ(fix_bars("||user|| a || b"), "%%user%% a || b");
    // A separator between two non-blank characters is converted even with no partner: "x||y" gives
    // "x%%y".
    EXPECT_EQ(fix_bars("x||y"), "x%%y");
}

// render writes t.tpl in the fixture's directory, so each render call replaces the page text of
// the one before.
class TplTest : public TplFixture {};

// The same text rendered twice shows that the condition is judged at show time against the current
// table. With x unset the output is B, with x set it is A, and the line feed stays in both.
TEST_F(TplTest, Conditions) {
    const std::string t = "%%ifdef%%x%%A%%else%%B%%endif%%\n";
    EXPECT_EQ(render(t), "B\n");
    var_set("x", "yes");
    EXPECT_EQ(render(t), "A\n");

    var_set("v", "hello world");
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"%%ifinstr%%v%%lo w%%Y%%else%%N%%endif%%", "Y"},
        {"%%ifninstr%%v%%lo w%%Y%%else%%N%%endif%%", "N"},
        {"%%ifequal%%v%%hello world%%Y%%else%%N%%endif%%", "Y"},
        {"%%ifnequal%%v%%hello%%Y%%else%%N%%endif%%", "Y"},
        {"%%ifndef%%nope%%Y%%endif%%", "Y"},
        // Nested conditions in a false branch are skipped whole, else parts too.
        {"%%ifdef%%nope%%%%ifdef%%v%%1%%else%%2%%endif%%3%%else%%4%%endif%%", "4"},
        {"%%ifdef%%v%%%%ifdef%%nope%%1%%else%%2%%endif%%3%%else%%4%%endif%%", "23"},
        // Unbalanced: a stray endif or else in normal mode writes nothing more.
        {"a%%endif%%b", "ab"},
        {"a%%else%%b%%endif%%c", "ac"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.text), c.want) << c.text;

    // A condition left open swallows the rest of the file, but only that page.
    EXPECT_EQ(render("%%ifdef%%nope%%\nhidden\n"), "\n\n");
    // A fresh render after the unclosed condition prints normally, so the skipping state does not
    // reach the next page.
    EXPECT_EQ(render("shown"), "shown");
}

// A set value ends at the next marker, so greet becomes "hi <" and the %%who%% inside it is never
// substituted. The text left over after the directive is written as page text.
TEST_F(TplTest, SetIsLiteralAndVariablesSubstitute) {
    var_set("who", "W");
    EXPECT_EQ(render("%%set%%greet%%hi <%%who%%>%%\n[%%greet%%]"), "who\n[hi <]");
    EXPECT_STREQ(var_find("greet"), "hi <");
    EXPECT_EQ(render("%%set%%g2%%plain%%[%%g2%%]"), "[plain]");
    // A variable whose name only begins with "set" is still an ordinary reference, not a set
    // directive.
    var_set("settings", "S");
    EXPECT_EQ(render("%%settings%%!"), "S!");
}

// With "||" configured, "||user||" and "%%user%%" both give bob, while a spaced " || " in the text
// stays literal.
TEST_F(TplTest, SeparatorMarker) {
    ini_set(I_SEPARATOR, "||");
    var_set("user", "bob");
    EXPECT_EQ(render("||user|| and %%user%% a || b"), "bob and bob a || b");
}

TEST_F(TplTest, Includes) {
    put("style.inc", "css%%who%%\n");
    put("other.inc", "other\n");
    var_set("who", "!");
    var_set("incname", "other.inc");
    // Every segment of an included file is followed by a newline.
    EXPECT_EQ(render("<%%include%%style.inc%%>"), "<css!\n>");
    // A name starting with "$" is looked up as a variable, so the file included is whatever
    // incname holds, here other.inc.
    EXPECT_EQ(render("%%include%%$incname%%"), "other\n");
    // The message on the page names only the file that was asked for. The full path goes to the
    // startup log buffer, as checked two lines below.
    std::string missing = render("%%include%%nothere.inc%%");
    EXPECT_NE(missing.find("Include file missing {nothere.inc}"), std::string::npos) << missing;
    // The server path is for the log only.
    EXPECT_EQ(missing.find(dir), std::string::npos) << missing;
    EXPECT_NE(qlog.startup_buf.find(dir + "/nothere.inc"), std::string::npos);
}

// A file is written just outside the template directory. Each name below, with a parent step, an
// absolute path or a backslash, must get the missing-file message, and no "root:" text from
// /etc/passwd may reach the page.
TEST_F(TplTest, IncludeNamedByRequestStaysInside) {
    std::string outside = dir + "_secret";
    std::ofstream(outside) << "TOP SECRET\n";
    for (const char* bad : {"../qp_secret", "/etc/passwd", "..\\x", "a/../../b"}) {
        var_set("incname", bad);
        std::string page = render("%%include%%$incname%%");
        EXPECT_NE(page.find("Include file missing"), std::string::npos) << bad;
        EXPECT_EQ(page.find("root:"), std::string::npos) << bad;
    }
    // Removed by hand, because it lies beside dir and not inside it, so TearDown does not delete
    // it.
    std::filesystem::remove(outside);
}

// A file that includes itself must stop at some depth. The number of "x\n" lines is at least one
// and at most 16.
TEST_F(TplTest, IncludeOfItselfStops) {
    put("loop.inc", "x%%include%%loop.inc%%\n");
    std::string page = render("%%include%%loop.inc%%");
    size_t levels = 0;
    for (size_t p = page.find("x\n"); p != std::string::npos; p = page.find("x\n", p + 1)) levels++;
    EXPECT_GT(levels, 0u);
    EXPECT_LE(levels, 16u);
}

// A file that includes itself twice would double at every level of the
// depth bound (2^16 files); the count of files per page stops it early.
TEST_F(TplTest, IncludesPerPageAreBounded) {
    qlog.pre_ini = false;  // log lines written at once
    // Each level includes the file twice, so with no other limit the output would be 2^16 x's. A
    // count between 101 and 500 shows that the per-page file count cuts it short, and the log must
    // name that limit.
    put("twice.inc", "x%%include%%twice.inc%%%%include%%twice.inc%%\n");
    std::string page = render("%%include%%twice.inc%%");
    size_t shown = 0;
    for (size_t p = page.find('x'); p != std::string::npos; p = page.find('x', p + 1)) shown++;
    EXPECT_GT(shown, 100u);
    EXPECT_LE(shown, 500u);
    EXPECT_NE(test_files::read_file(qlog.log_file).find("included files in one page"), std::string::npos);
}

TEST_F(TplTest, PageNames) {
    put("login.tpl", "LOGIN");
    put("other.tpl", "OTHER");
    put("error.tpl", "ERROR %%error%%");
    EXPECT_EQ(show("login"), "LOGIN");
    // A written page sets both flags: qlog.page_shown and tpl.template_shown.
    EXPECT_TRUE(qlog.page_shown);
    EXPECT_TRUE(tpl.template_shown);

    form_store("page", "other");  // a request's page replaces the handler's
    EXPECT_EQ(show("login"), "OTHER");
    EXPECT_STREQ(var_find("page"), "other");
    // The error page ignores the request's page value. Since error is unset, the output is "ERROR
    // ".
    EXPECT_EQ(show("error"), "ERROR ");  // except for the error page

    // Each name with a directory step, a backslash, a bare ".." or a line break writes nothing and
    // leaves the invalid-name message in qlog.etext. cgi_reset_for_tests drops the previous page
    // value first.
    for (const char* bad : {"../error", "/etc/passwd", "sub\\x", "..", "a\nb"}) {
        cgi_reset_for_tests();
        form_store("page", bad);
        qlog.etext.clear();
        EXPECT_EQ(show("login"), "") << bad;
        EXPECT_NE(qlog.etext.find("Invalid template file name"), std::string::npos) << bad;
    }
    qlog.etext.clear();
    cgi_reset_for_tests();
    // An empty name returns 0 and logs a message of its own, different from the invalid-name one.
    EXPECT_EQ(tpl_show(""), 0);
    EXPECT_NE(qlog.etext.find("Null template file name"), std::string::npos);
}

TEST_F(TplTest, ErrorTextReachesThePage) {
    put("error.tpl", "E:%%error%%");
    f_error("W2: No action specified");
    EXPECT_NE(show("error").find("E:W2: No action specified"), std::string::npos);
}

// With a "process" form value, the first tpl_show writes nothing and the next one writes its page
// normally.
TEST_F(TplTest, ProcessHoldsBackOnePage) {
    put("a.tpl", "A");
    put("b.tpl", "B");
    form_store("process", "list");
    EXPECT_EQ(show("a"), "");
    EXPECT_EQ(show("b"), "B");
}

// The page shows the name in braces but not the directory. The path is kept for the startup
// buffer, and page_shown stays false.
TEST_F(TplTest, MissingTemplate) {
    std::string page = show("nope");
    EXPECT_NE(page.find("{nope}"), std::string::npos) << page;
    EXPECT_EQ(page.find(dir), std::string::npos) << page;
    EXPECT_NE(qlog.startup_buf.find("Cannot open {" + dir + "/nope.tpl}"), std::string::npos);
    EXPECT_FALSE(qlog.page_shown);
}

// With xisframes set, list resolves to listf.tpl. frame is exempt, so framef.tpl ("wrong") must
// never be picked. gwml switches the lookup to list.wml.
TEST_F(TplTest, FramesVariantAndWml) {
    put("list.tpl", "plain");
    put("listf.tpl", "frames");
    put("frame.tpl", "frame");
    put("framef.tpl", "wrong");
    put("list.wml", "<wml/>");
    EXPECT_EQ(show("list"), "plain");
    g.xisframes = true;
    EXPECT_EQ(show("list"), "frames");
    EXPECT_EQ(show("frame"), "frame");  // the frame page has no variant
    // xisframes is cleared before gwml is set, so the WML case checks the plain name.
    g.xisframes = false;
    g.gwml = true;
    EXPECT_EQ(show("list"), "<wml/>");
}

// Set 1 holds only help. help is found there, while login falls back to the main directory and
// sets tpl.set_dropped.
TEST_F(TplTest, TemplateSetFallsBackToMain) {
    put("login.tpl", "MAIN");
    put("set1/help.tpl", "SET HELP");
    ini.tpl_sets[1] = dir + "/set1";
    ini.user_tpl_set = 1;
    EXPECT_EQ(show("help"), "SET HELP");
    std::string page = show("login");
    EXPECT_NE(page.find("MAIN"), std::string::npos);
    EXPECT_TRUE(tpl.set_dropped);
    // The set stays dropped for the rest of the request.
    EXPECT_NE(show("help").find("{help}"), std::string::npos);
    // After the drop, help is sought only in the main directory, where it does not exist.
    EXPECT_NE(qlog.startup_buf.find("Cannot open {" + dir + "/help.tpl}"), std::string::npos);
}

// The I_ADD_HEADER text goes on its own line right after the line holding <head>, before the
// title.
TEST_F(TplTest, AddHeaderAfterHead) {
    ini_set(I_ADD_HEADER, "<meta name=\"x\">");
    EXPECT_EQ(render("<html><head>\n<title>t</title>\n</head>\n"),
              "<html><head>\n<meta name=\"x\">\n<title>t</title>\n</head>\n");
}

// Text between begin_list and end_list is stored in tpl.item_tpl for later rows instead of being
// written, so only "ab" appears.
TEST_F(TplTest, CollectionSectionsWriteNothingYet) {
    EXPECT_EQ(render("a%%begin_list%%<li>%%subject%%</li>%%end_list%%b"), "ab");
    EXPECT_EQ(tpl.item_tpl, "<li>%%subject%%</li>\n");
    // Directives inside a list section are kept on lines of their own in the stored text, not
    // judged. The mode is back to normal after end_list.
    render("%%begin_list%%%%ifdef%%x%%a%%endif%%\n%%end_list%%");
    EXPECT_EQ(tpl.item_tpl, "%%ifdef%%x%%\na\n%%endif%%\n");
    EXPECT_EQ(tpl.mode, TplMode::normal);
    // The flist and rules sections store their text without the final line feed that the list
    // section adds.
    render("%%begin_flist%%x%%f_name%%%%end_flist%%");
    EXPECT_EQ(tpl.item_tpl, "x%%f_name%%");
    render("%%begin_rules%%r%%end_rules%%after");
    EXPECT_EQ(tpl.rules_tpl, "r");
}

// quote_sbody writes the sbody form field entity-encoded, with each line feed turned into <br>.
TEST_F(TplTest, QuoteSbodyIsEscaped) {
    form_store("sbody", "<b>hi</b>\nthere");
    EXPECT_EQ(render("%%quote_sbody%%"), "&lt;b&gt;hi&lt;/b&gt;<br>there");
    // An @ in a plain variable passes through unchanged.
    var_set("tolist", "a@b");
    EXPECT_EQ(render("[%%tolist%%]"), "[a@b]");
}

TEST_F(TplTest, DoRunsACommand) {
    if (access("/bin/echo", X_OK) != 0) GTEST_SKIP() << "no /bin/echo";
    var_set("who", "world");
    // The command line is substituted before it runs, so echo gets "world". Its output, line feed
    // included, takes the directive's place.
    EXPECT_EQ(render("<%%do(/bin/echo hello %%who%%)%%>"), "<hello world\n>");
    // A program that cannot be started leaves a -ERR spawn message on the page.
    std::string page = render("[%%do(/nonexistent/prog)%%]");
    EXPECT_NE(page.find("-ERR Spawn error on exec"), std::string::npos) << page;
}

// A command that prints nothing, or ends without a last line feed, ends
// the directive quietly: the page gets exactly its output, never a message
// of the runner.
TEST_F(TplTest, DoWritesOnlyTheCommandsOutput) {
    if (access("/usr/bin/printf", X_OK) != 0 || access("/bin/true", X_OK) != 0) GTEST_SKIP() << "no printf";
    log_child_messages();
    struct {
        const char* command;
        const char* want;
    } cases[] = {
        {"/bin/true", "[]"},
        {"/bin/false", "[]"},
        {"/usr/bin/printf one\\ntwo", "[one\ntwo]"},
        {"/usr/bin/printf one\\n", "[one\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(render(std::string("[%%do(") + c.command + ")%%]"), c.want);
    }
    // The log is read back to check that no message naming sp_gets was written while these
    // commands ran.
    std::ifstream log(qlog.log_file);
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.find("sp_gets"), std::string::npos) << logged;
}

// tpl_show_tpl writes the template source as text: markup entity-encoded, references left
// unsubstituted, and a line feed as <br>. Its name gets the same check as tpl_show.
TEST_F(TplTest, ShowTplEscapesTheSource) {
    put("login.tpl", "<b>%%user%%</b>\n");
    EXPECT_EQ(captured_page([] { tpl_show_tpl("login"); }), "&lt;b&gt;%%user%%&lt;/b&gt;<br>");
    qlog.etext.clear();
    EXPECT_EQ(tpl_show_tpl("../login"), 0);
    EXPECT_NE(qlog.etext.find("Invalid template file name"), std::string::npos);
}

TEST_F(TplTest, StandardVariables) {
    g.rutoken = "bob@h_1a2b";
    g.g_server = "mail.example";
    g.g_server_port = 8080;
    g.guser_agent = "Agent \"7\" & co";
    form_store("docmd", "cmd=list&fld=2");
    // user_agent and the request's docmd are both entity-encoded where they are written.
    EXPECT_EQ(render("%%user_agent%%|%%docmd%%"), "Agent &quot;7&quot; &amp; co|cmd=list&amp;fld=2");
    // Rendering fills the standard table from g, so utoken, the b_list link and enc.refto are all
    // built from path_script and the token.
    EXPECT_STREQ(var_find("utoken"), "bob@h_1a2b");
    EXPECT_STREQ(var_find("b_list"), "/cgi/qp?cmd=list&amp;utoken=bob@h_1a2b");
    // server joins host and port, while vhost_port holds the port alone with its colon.
    EXPECT_STREQ(var_find("server"), "mail.example:8080");
    EXPECT_STREQ(var_find("vhost_port"), ":8080");
    EXPECT_STREQ(var_find("product"), "Quillpad 2.8a");
    EXPECT_EQ(enc.refto, "/cgi/qp?cmd=send&amp;utoken=bob@h_1a2b&amp;to=");

    // After a session failure, the next render empties utoken and sets logged_out to "true".
    tpl.session_failed = true;
    render("");
    EXPECT_STREQ(var_find("utoken"), "");
    EXPECT_STREQ(var_find("logged_out"), "true");
}

// A "set_" value round trip: conditions see the raw text, every written
// form is encoded, and a value that would make markup or a script address
// is not taken at all.
TEST_F(TplTest, SetFieldsFromTheRequest) {
    // A set_x form field becomes the variable x. Each expected string holds the plain form, the
    // esc form and the condition result: "a&b" gives [a&amp;b][a%26b][yes]. Markup, an event
    // attribute or a script address is not stored, so all three come out as [][][no].
    struct {
        const char* value;
        const char* want;
    } cases[] = {
        {"a&b", "[a&amp;b][a%26b][yes]"},
        {"5 < 6 \"quoted\"", "[5 &lt; 6 &quot;quoted&quot;][5%20&lt;%206%20%22quoted%22][no]"},
        {"<script>alert(1)</script>", "[][][no]"},
        {"\" onfocus=\"alert(1)", "[][][no]"},
        {"x onmouseover=alert(1)", "[][][no]"},
        {"javascript:alert(1)", "[][][no]"},
        {"https://example.org/?a=1&b=2", "[https://example.org/?a=1&amp;b=2][https://example.org/?a=1%26b=2][no]"},
    };
    for (const auto& c : cases) {
        var_clear();
        cgi_reset_for_tests();
        form_store("set_x", c.value);
        EXPECT_EQ(render("[%%x%%][%%x%%esc%%][%%ifequal%%x%%a&b%%yes%%else%%no%%endif%%]"), c.want) << c.value;
    }
    // Through the query string the same: a%26b arrives as a&b.
    var_clear();
    cgi_reset_for_tests();
    // The query string is decoded before it is stored, so a%26b reaches the table as a&b and is
    // written like the form case.
    g.cl_query = "cmd=show&set_x=a%26b";
    ASSERT_EQ(query_get(), 1);
    EXPECT_EQ(render("%%x%%|%%x%%esc%%"), "a&amp;b|a%26b");
}

}  // namespace
