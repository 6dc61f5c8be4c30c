// The shipped template set: every page renders, pulls in its stylesheet,
// and the login form carries what the login reads.
#include "tpl_fixture.h"

namespace {

class DefaultTemplates : public TplFixture {
protected:
    void SetUp() override {
        TplFixture::SetUp();
        ini_set(I_TEMPLATES, QP_TEST_SRC_DIR "/templates");
    }
};

TEST_F(DefaultTemplates, EveryPageRendersInBothForms) {
    for (bool wml : {false, true}) {
        g.gwml = wml;
        for (const char* page : {"login", "logout", "error", "newuser", "send", "sentok", "pick", "forward", "fwdedit",
                                 "sp_show", "sp_fix", "sp_edit", "pconfig", "config", "child", "item"}) {
            std::string out = show(page);
            EXPECT_EQ(out.find("Cannot open"), std::string::npos) << page;
            EXPECT_EQ(out.find("Include file missing"), std::string::npos) << page;
            EXPECT_EQ(out.find("%%"), std::string::npos) << page << ": an unsubstituted marker";
            if (wml)
                EXPECT_NE(out.find("<wml>"), std::string::npos) << page;
            else
                EXPECT_NE(out.find("<style>"), std::string::npos) << page;
        }
    }
}

TEST_F(DefaultTemplates, LoginFormFields) {
    var_set("tcode", "41234");
    var_set("pophost", "pop.example");
    std::string out = show("login");
    for (const char* want : {"id=\"user\" name=\"user\"", "id=\"pass\" name=\"pass\"", "id=\"go\"",
                             "name=\"cmd\" value=\"login\"", "name=\"tcode\" value=\"41234\"",
                             "action=\"/cgi/qp\"", "name=\"pophost\" value=\"pop.example\""})
        EXPECT_NE(out.find(want), std::string::npos) << want;
    EXPECT_EQ(out.find("<script"), std::string::npos);
}

TEST_F(DefaultTemplates, ErrorShowsTheText) {
    f_error("W14: Login failed, try again");
    std::string out = show("error");
    EXPECT_NE(out.find("id=\"error\" role=\"alert\">W14: Login failed, try again"), std::string::npos) << out;
}

}  // namespace
