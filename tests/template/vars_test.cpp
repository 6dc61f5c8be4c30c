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

    var_set_request("r", "<script>alert(\"x\")</script>");
    EXPECT_STREQ(var_find("r"), "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;");
    EXPECT_TRUE(whitespace(" \t\r\n"));
    EXPECT_TRUE(whitespace(nullptr));
    EXPECT_FALSE(whitespace(" x"));
}

}  // namespace
