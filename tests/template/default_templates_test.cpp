// The shipped template set: every page renders, pulls in its stylesheet,
// and the login form carries what the login reads.
#include "tpl_fixture.h"

#include <regex>
#include <set>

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
                                 "sp_show", "sp_fix", "sp_edit", "pconfig", "config", "child", "item", "help",
                                 "phelp", "keylist", "keymake", "keyread", "menubar", "stub", "ok", "trash"}) {
            std::string out = show(page);
            EXPECT_EQ(out.find("Cannot open"), std::string::npos) << page;
            EXPECT_EQ(out.find("Include file missing"), std::string::npos) << page;
            EXPECT_EQ(out.find("%%"), std::string::npos) << page << ": an unsubstituted marker";
            if (wml)
                EXPECT_NE(out.find("<wml>"), std::string::npos) << page;
            else
                EXPECT_NE(out.find("/style.css\">"), std::string::npos) << page;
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
    f_error("E34: Folder size exceeded %d  %d", 5, 3);
    std::string out = show("error");
    EXPECT_NE(out.find("id=\"error\" role=\"alert\">E34: Folder size exceeded 5  3"), std::string::npos) << out;
    EXPECT_STREQ(var_find("error_code"), "E34");
}

// A refused sign-in says what happened in plain words and offers the form
// again with the name as typed; the exact messages stay in the log and in
// the variables a site's own templates may use.
TEST_F(DefaultTemplates, RefusedSignInShowsPlainWordsAndTheForm) {
    for (bool wml : {false, true}) {
        g.gwml = wml;
        g.gbr = wml ? "<br/>" : "<br>";
        var_clear();
        cgi_reset_for_tests();
        qlog.etext.clear();
        form_store("user", "al\"ice&co");
        f_error("W11: User or Password incorrect for %s (%s)\n", "al\"ice&co", "-ERR [AUTH] pop.example:110 said no");
        f_error("W14: Login failed, try again\n");
        std::string out = show("error");
        EXPECT_NE(out.find("Wrong user name or password. Please try again."), std::string::npos) << out;
        EXPECT_EQ(out.find("-ERR"), std::string::npos) << out;
        EXPECT_EQ(out.find("W11"), std::string::npos) << out;
        EXPECT_NE(out.find("value=\"al&quot;ice&amp;co\""), std::string::npos) << out;
        EXPECT_NE(out.find(wml ? "<postfield name=\"tcode\" value=\"" : "name=\"tcode\" value=\""), std::string::npos);
        EXPECT_NE(out.find(wml ? "name=\"pass\" type=\"password\"" : "id=\"pass\" name=\"pass\""), std::string::npos);
        EXPECT_STREQ(var_find("error_code"), "W11");
        EXPECT_NE(std::string(var_find("error")).find("-ERR [AUTH]"), std::string::npos);
    }
}

// A signed-in user whose request met a busy lock keeps the way back to the
// mail; there is no sign-in form to fill in.
TEST_F(DefaultTemplates, BusyWhileSignedInLeadsBack) {
    g.rutoken = "bob@pop_1a";
    f_error("Server busy, please try again.");
    std::string out = show("error");
    EXPECT_NE(out.find("The server is busy. Please try again in a moment."), std::string::npos) << out;
    EXPECT_NE(out.find("id=\"back\""), std::string::npos) << out;
    EXPECT_EQ(out.find("name=\"pass\""), std::string::npos) << out;
}

// An error text carries names and replies as they are (a folder called
// "<img ...>", a server's "-ERR" line): the page shows them as text, with
// the line breaks between messages kept.
TEST_F(DefaultTemplates, ErrorTextIsEncodedOnThePage) {
    for (bool wml : {false, true}) {
        g.gwml = wml;
        g.gbr = wml ? "<br/>" : "<br>";
        qlog.etext.clear();
        f_error("Cannot delete folder %s as it contains %d items\n", "<img src=x onerror=alert(1)>", 2);
        f_error("Unable to delete item (%s) %s", "a\"b", "-ERR <b>no</b>");
        std::string out = show("error");
        EXPECT_EQ(out.find("<img"), std::string::npos) << out;
        EXPECT_EQ(out.find("<b>"), std::string::npos) << out;
        EXPECT_NE(out.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << out;
        EXPECT_NE(out.find(g.gbr + "Unable to delete item (a&quot;b) -ERR &lt;b&gt;no&lt;/b&gt;"),
                  std::string::npos)
            << out;
    }
}

// A variable written inside a tag outside quotes can be given a blank and
// a new attribute by whoever sets it; the shipped pages have none.
TEST_F(DefaultTemplates, NoVariableStandsUnquotedInATag) {
    static const std::regex quoted(R"("[^"]*"|'[^']*')");
    static const std::regex reference(R"(%%([A-Za-z0-9_]+)%%)");
    static const std::set<std::string> directives = {"ifdef", "ifndef", "ifequal", "ifnequal", "ifinstr",
                                                     "ifninstr", "else", "endif"};
    for (const auto& entry : std::filesystem::directory_iterator(QP_TEST_SRC_DIR "/templates")) {
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); n++) {
            for (size_t lt = line.find('<'); lt != std::string::npos; lt = line.find('<', lt + 1)) {
                std::string tag = line.substr(lt, line.find('>', lt) - lt);
                std::string bare = std::regex_replace(tag, quoted, "");
                // A condition's own text ("%%ifequal%%x%%checked%% checked") is literal.
                for (std::sregex_iterator m(bare.begin(), bare.end(), reference), end; m != end; ++m) {
                    std::string name = (*m)[1];
                    size_t before = static_cast<size_t>(m->position());
                    bool condition_text = before >= 2 && bare.rfind("%%if", before) != std::string::npos;
                    // The rules writer and the message list set these for every
                    // row themselves, and a row is substituted without conditions.
                    if (directives.count(name) || condition_text || name == "r_iscase" || name == "sel_checked")
                        continue;
                    ADD_FAILURE() << entry.path().filename() << ":" << n << ": %%" << name << "%% in " << tag;
                }
            }
        }
    }
}

}  // namespace

namespace {

// In the frames layout the menu frame has the navigation: the pages in the
// main frame leave out the header bar, the other layout keeps it.
TEST_F(DefaultTemplates, FramesLayoutLeavesTheBarToTheMenuFrame) {
    for (bool frames : {false, true}) {
        g.xisframes = frames;
        for (const char* page : {"folders", "config", "pick"}) {
            std::string out = show(page);
            EXPECT_EQ(out.find("<header class=\"bar\">") != std::string::npos, !frames) << page << " frames=" << frames;
        }
    }
    g.xisframes = false;
}

}  // namespace
