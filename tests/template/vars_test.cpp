// The variable table and the substitution of references.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/config/log.h"
#include "quillpad/template/vars.h"

namespace {

class VarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        var_clear();
        qlog = LogState{};
        qlog.log_file = "/dev/null";
    }
};

TEST_F(VarsTest, SubstitutionForms) {
    var_set("a", "A");
    var_set("b", "B");
    var_set("long", "abcdefgh");
    var_set("short", "abc");
    var_set("amp", "x&y z");
    var_set("ref", "%%a%%");
    struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"plain %%a%% text", "plain A text"},
        {"%%a%%%%b%%", "AB"},                          // back to back
        {"[%%unset%%]", "[]"},                         // unknown name leaves nothing
        {"%%ref%%", "%%a%%"},                          // values are not scanned again
        {"%%amp%%esc%%", "x%26y%20z"},                 // URL-encoded form
        {"%%long%%left%%3%%", "abc"},                  // first N characters
        {"%%long%%left+%%5%%", "ab..."},               // cut with an ellipsis
        {"%%short%%left+%%5%%", "abc"},                // short enough: unchanged
        {"%%long%%left+%%3%%", "abc"},                 // N of 3 or less: no ellipsis
        {"no markers here", "no markers here"},
        {"open %%a without close", "open %%a without close"},
        {"%%long%%left%%1234567890%%x", "%%long%%left%%1234567890%%x"},  // number too long
        {"%%endif%%", ""},                             // a stray directive word
    };
    for (const auto& c : cases) EXPECT_EQ(tpl_replace_vars(c.in), c.want) << c.in;

    std::string long_name = "%%" + std::string(600, 'n') + "%%a%%";
    EXPECT_EQ(tpl_replace_vars(long_name), "%%" + std::string(600, 'n') + "A");
}

TEST_F(VarsTest, TableRules) {
    var_set("x", "1");
    var_set("x", "2");
    EXPECT_STREQ(var_find("x"), "2");
    EXPECT_EQ(vars.nvar, 1);
    var_set("x", nullptr);  // ignored
    EXPECT_STREQ(var_find("x"), "2");
    var_set(nullptr, "v");  // refused
    EXPECT_STREQ(var_find("X"), "");  // names are case sensitive
    EXPECT_STREQ(var_find(nullptr), "");

    for (int i = vars.nvar; i < kMaxVars; i++) var_set(("v" + std::to_string(i)).c_str(), "z");
    EXPECT_EQ(vars.nvar, kMaxVars);
    var_set("one_too_many", "z");
    EXPECT_EQ(vars.nvar, kMaxVars);
    EXPECT_STREQ(var_find("one_too_many"), "");
    var_set("x", "3");  // existing ones still change
    EXPECT_STREQ(var_find("x"), "3");
}

TEST_F(VarsTest, ListsAndRequestValues) {
    var_set_list("l", {"a<", "b"});
    EXPECT_STREQ(var_find("l"), "a<\nb\n");
    var_set_list("empty", {});
    EXPECT_STREQ(var_find("empty"), "");
    var_setl("e", {"a<", "b"});
    EXPECT_STREQ(var_find("e"), "a&lt;\nb\n");
    var_setl("cap", {std::string(2000, 'q')});
    EXPECT_EQ(std::string(var_find("cap")).size(), 999u);

    EXPECT_TRUE(whitespace(" \t\r\n"));
    EXPECT_TRUE(whitespace(nullptr));
    EXPECT_FALSE(whitespace(" x"));
}

// Request text stays raw in the table, so conditions see what the user
// sent and a value passed from page to page never grows an "&amp;"; every
// form of a reference writes it encoded.
TEST_F(VarsTest, RequestValuesAreRawAndEncodedWhereWritten) {
    ASSERT_TRUE(var_set_request("x", "a&b"));
    EXPECT_STREQ(var_find("x"), "a&b");
    EXPECT_TRUE(var_is_request("x"));
    ASSERT_TRUE(var_set_request("q", "say \"hi\" <=> & 'then'"));
    ASSERT_TRUE(var_set_request("u", "\xc3\xa9t\xc3\xa9 x"));  // two accented letters: 8 bytes
    struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"%%x%%", "a&amp;b"},
        {"%%x%%esc%%", "a%26b"},
        {"%%q%%", "say &quot;hi&quot; &lt;=&gt; &amp; &#39;then&#39;"},
        {"%%q%%esc%%", "say%20%22hi%22%20&lt;=&gt;%20%26%20%27then%27"},
        {"%%q%%left%%8%%", "say &quot;hi&quot;"},  // cut raw, then encoded: no half entity
        {"%%q%%left+%%8%%", "say &quot;..."},
        {"%%u%%left%%4%%", "\xc3\xa9t"},  // never half a character
        {"%%u%%left+%%5%%", "\xc3\xa9..."},
    };
    for (const auto& c : cases) EXPECT_EQ(tpl_replace_vars(c.in), c.want) << c.in;
    EXPECT_EQ(var_page("q"), "say &quot;hi&quot; &lt;=&gt; &amp; &#39;then&#39;");

    var_set("prog", "<b>bold</b>");  // the program's own markup is written as set
    EXPECT_EQ(tpl_replace_vars("%%prog%%"), "<b>bold</b>");
    EXPECT_FALSE(var_is_request("prog"));
}

TEST_F(VarsTest, RequestCannotReplaceTheProgramsValue) {
    var_set("utoken", "alice_1f");
    EXPECT_FALSE(var_set_request("utoken", "evil"));
    EXPECT_STREQ(var_find("utoken"), "alice_1f");
    var_set_text("server", "mail.example:8080");  // the program's raw text: encoded, kept
    EXPECT_FALSE(var_set_request("server", "evil"));
    EXPECT_EQ(tpl_replace_vars("%%server%%"), "mail.example:8080");

    // The other way round the program wins, and its value is its own again.
    ASSERT_TRUE(var_set_request("error", "from the request"));
    var_set("error", "<br>");
    EXPECT_EQ(tpl_replace_vars("%%error%%"), "<br>");
    EXPECT_TRUE(var_set_request("again", "1"));
    EXPECT_TRUE(var_set_request("again", "2"));  // a later request value of the same name
    EXPECT_STREQ(var_find("again"), "2");
}

TEST_F(VarsTest, HostileRequestValuesLeaveTheVariableUnset) {
    for (const char* v : {"javascript:alert(1)", " JavaScript:alert(1)", "java\tscript:alert(1)",
                          "data:text/html,<p>", "x onmouseover=alert(1)", "\" autofocus onfocus=\"alert(1)",
                          "<script>alert(1)</script>", "<img src=x onerror=alert(1)>"}) {
        var_clear();
        EXPECT_FALSE(var_set_request("v", v)) << v;
        EXPECT_STREQ(var_find("v"), "") << v;
        EXPECT_FALSE(var_is_request("v")) << v;
    }
}

}  // namespace
