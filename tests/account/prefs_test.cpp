// The preferences page and its store: what the page shows (encoded, never a
// password), what a store changes and what it must leave alone, the site's
// limits, and the refusal of a request that carries only the cookie.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "account/user_pages_fixture.h"
#include "quillpad/account/cookies.h"
#include "quillpad/account/prefs.h"
#include "quillpad/filter/rules.h"
#include "quillpad/request/handlers.h"

namespace acct_test {
namespace {

// The fixture adds rule names and a config template that prints each stored field between
// brackets, so tests can look for its exact encoded text. It also sets the site limits: a least
// refresh of 5, and download caps of 4000 KB and 100 messages.
class PrefsTest : public UserPages {
protected:
    void SetUp() override {
        UserPages::SetUp();
        rules_set_names(rule_action_names, rule_header_names);
        put_tpl("config", "reply=[%%dflt_reply%%] sig=[%%sig%%] p1=[%%pop_name1%%|%%pop_user1%%|%%pop_pass1%%|%%pop_del1%%] "
                          "af=[%%accept_from%%] rs=[%%sort_on%%] err=[%%error%%]\n"
                          "%%begin_rules%%<%%n%%:%%r_contains%%>%%end_rules%%\n");
        put_tpl("list", "LIST [%%error%%] [%%msg%%]\n");
        ini_set(I_FETCH_MIN, "5");
        ini_set(I_DEFAULT_MAX_DKBYTES, "4000");
        ini_set(I_DEFAULT_MAX_DMSGS, "100");
    }
    void TearDown() override {
        rules_reset();
        UserPages::TearDown();
    }
    // Stores the current data, then runs one save of the form as a request.
    std::string save(std::initializer_list<std::pair<const char*, std::string>> pairs, bool proven = true) {
        store_user();
        EXPECT_EQ(read_user(), 1) << f_error_text();
        next_request();
        fields(pairs, proven);
        return page([] { r_config(); });
    }
    // The stored data read back as the next request sees it.
    void reread() {
        user_lock_reset();
        user_data_reset();
        ASSERT_EQ(read_user(), 1) << f_error_text();
    }
};

TEST_F(PrefsTest, PageShowsStoredValuesEncodedAndNoPassword) {
    xu.xsig = "Bye</textarea><script>x()</script>";
    xu.xpop_name[1] = "pop2.example.org";
    xu.xpop_user[1] = "a<b";
    xu.xpop_pass[1] = "topsecret";
    xu.xpop_del[1] = 1;
    xu.accept_from = {"\"Bob\" <bob@example.org>"};
    xu.rules = {UserRule{"Subject", "<i>", "Move", "New Mail", "", 0}};
    xu.nrules = 1;
    form_put("reply", "evil@attacker.test");  // a link cannot fill the reply field
    std::string out = page([] { f_config(); });
    EXPECT_EQ(out.find("evil@attacker.test"), std::string::npos) << out;
    EXPECT_NE(out.find("sig=[Bye&lt;/textarea&gt;&lt;script&gt;x()&lt;/script&gt;]"), std::string::npos) << out;
    // pop_del 1 shows as "checked", and the password shows only as asterisks.
    EXPECT_NE(out.find("p1=[pop2.example.org|a&lt;b|********|checked]"), std::string::npos) << out;
    EXPECT_EQ(out.find("topsecret"), std::string::npos);
    // The accept list is printed one entry per line, each line ending in a newline.
    EXPECT_NE(out.find("af=[&quot;Bob&quot; &lt;bob@example.org&gt;\n]"), std::string::npos) << out;
    EXPECT_NE(out.find("<0:&lt;i&gt;>"), std::string::npos) << out;
}

// The form sends only sig and page_size. The sig's CRLF is stored as LF, and every list, rule,
// folder name, real name and the POP password stays as it was.
TEST_F(PrefsTest, StoreChangesWhatTheFormSentAndKeepsTheRest) {
    xu.xfld_name[3] = "work";
    xu.nxfld = 4;
    xu.rules = {UserRule{"From", "boss", "Move", "work", "", 0}};
    xu.nrules = 1;
    xu.accept_from = {"friend@example.org"};
    xu.reject_from = {"spam@example.org"};
    xu.children = {"kid@pop.example.org"};
    xu.addr_books = "family";
    xu.xpopall = 1;
    xu.xreal_name = "Alice";
    std::string out = save({{"saveconfig", "1"}, {"sig", "Cheers,\r\nAlice"}, {"page_size", "25"}});
    EXPECT_NE(out.find("LIST"), std::string::npos) << out;
    reread();
    EXPECT_EQ(xu.xsig, "Cheers,\nAlice");
    EXPECT_EQ(xu.xpage_size, 25);
    EXPECT_EQ(xu.xfld_name[3], "work");
    ASSERT_EQ(xu.nrules, 1);
    EXPECT_EQ(xu.rules[0].contains, "boss");
    EXPECT_EQ(xu.accept_from, std::list<std::string>{"friend@example.org"});
    EXPECT_EQ(xu.reject_from, std::list<std::string>{"spam@example.org"});
    EXPECT_EQ(xu.children, std::list<std::string>{"kid@pop.example.org"});
    EXPECT_EQ(xu.addr_books, "family");
    EXPECT_EQ(xu.xreal_name, "Alice");
    EXPECT_EQ(xu.xpop_pass[0], "s3cret");
    // A checkbox missing from the submitted form is read as off.
    EXPECT_EQ(xu.xpopall, 0) << "a box the browser left out is off";
}

// Each case starts from fill_user's data with the noedit settings off. It runs its own setup,
// stores and reloads the data, submits its form with the session token through r_config, and
// checks the data read back.
TEST_F(PrefsTest, FieldRules) {
    struct Case {
        const char* what;
        std::function<void()> before;
        std::vector<std::pair<const char*, std::string>> form;
        std::function<void()> check;
    } cases[] = {
        {"refresh below the site's least interval is raised", [] {}, {{"refresh", "1"}},
         [] { EXPECT_EQ(xu.xrefresh, 5); }},
        {"refresh 0 stays 0", [] { xu.xrefresh = 60; }, {{"refresh", "0"}}, [] { EXPECT_EQ(xu.xrefresh, 0); }},
        {"download size above the site's is lowered", [] {}, {{"max_download_kbytes", "99999"}},
         [] { EXPECT_EQ(xu.xmax_download_kbytes, 4000); }},
        {"download count 0 leaves the limit", [] { xu.xmax_download_msgs = 7; }, {{"max_download_msgs", "0"}},
         [] { EXPECT_EQ(xu.xmax_download_msgs, 7); }},
        {"ARRIVAL is no sorting", [] { xu.sort_on = "subject:"; }, {{"sort_on", "ARRIVAL"}},
         [] { EXPECT_EQ(xu.sort_on, ""); }},
        {"an unknown sort key is ignored", [] { xu.sort_on = "subject:"; }, {{"sort_on", "x\nparent evil"}},
         [] { EXPECT_EQ(xu.sort_on, "subject:"); }},
        {"a supervised account cannot change its lists",
         [] { xu.parent = "mum@example.org"; xu.accept_from = {"a@example.org"}; },
         {{"accept_from", "evil@example.org"}, {"reject_from", "mum@example.org"}},
         [] {
             EXPECT_EQ(xu.accept_from, std::list<std::string>{"a@example.org"});
             EXPECT_TRUE(xu.reject_from.empty());
         }},
        {"the form cannot end supervision", [] { xu.parent = "mum@example.org"; }, {{"parent", ""}},
         [] { EXPECT_EQ(xu.parent, "mum@example.org"); }},
        {"lists: one entry a line, duplicates once, patterns without @ each kept", [] {},
         {{"accept_from", "a@example.org\r\n\r\n<a@example.org>\r\n*@friends.test\r\n*.school.test\r\n*.club.test"}},
         [] { EXPECT_EQ(xu.accept_from.size(), 4u); }},
        {"a masked password keeps the stored one", [] {},
         {{"pop_name0", "pop.example.org"}, {"pop_user0", "alice"}, {"pop_pass0", "**s3***"}},
         [] { EXPECT_EQ(xu.xpop_pass[0], "s3cret"); }},
        {"a new server without a new password drops the old password", [] {
             xu.xpop_name[2] = "pop3.example.org";
             xu.xpop_user[2] = "al";
             xu.xpop_pass[2] = "old";
         },
         {{"pop_name2", "evil.example.net"}, {"pop_user2", "al"}},
         [] {
             EXPECT_EQ(xu.xpop_name[2], "evil.example.net");
             EXPECT_EQ(xu.xpop_pass[2], "");
         }},
        {"a password for an account without a user name is not taken", [] {},
         {{"pop_name3", "pop.example.org"}, {"pop_user3", ""}, {"pop_pass3", "guess"}},
         [] {
             // Without a user name, neither the server nor the password is kept for slot 3.
             EXPECT_EQ(xu.xpop_name[3], "");
             EXPECT_EQ(xu.xpop_pass[3], "");
         }},
        {"an empty server removes an extra account, never the first",
         [] { xu.xpop_name[1] = "pop2.example.org"; xu.xpop_user[1] = "a"; },
         {{"pop_name1", ""}, {"pop_name0", ""}},
         [] {
             // An empty pop_name1 clears slot 1, while an empty pop_name0 leaves the primary
             // server in place.
             EXPECT_EQ(xu.xpop_name[1], "");
             EXPECT_EQ(xu.xpop_name[0], "pop.example.org");
         }},
        {"noedit settings keep the reply address and name", [] {
             ini_set(I_NOEDIT_REPLY_TO, "true");
             ini_set(I_NOEDIT_REAL_NAME, "true");
             xu.xdflt_reply = "alice@example.org";
             xu.xreal_name = "Alice";
         },
         {{"dflt_reply", "boss@example.org"}, {"real_name", "The Boss"}},
         [] {
             EXPECT_EQ(xu.xdflt_reply, "alice@example.org");
             EXPECT_EQ(xu.xreal_name, "Alice");
         }},
        {"remember-me off clears the signature", [] { xu.xcookie = 1234; }, {{"setcookie", "off"}},
         [] {
             EXPECT_EQ(xu.xcookie, 0);
             // Turning remember-me off writes an fnmsig line into the remember slot.
             EXPECT_NE(g.cookie_lines[COOKIE_REMEMBER].find("fnmsig="), std::string::npos);
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting xu stops one case's setup, such as parent or xcookie, from leaking into the
        // next.
        xu = UserData{};
        fill_user();
        // The noedit settings are cleared on every pass because one case turns them on.
        ini_set(I_NOEDIT_REPLY_TO, "");
        ini_set(I_NOEDIT_REAL_NAME, "");
        c.before();
        store_user();
        ASSERT_EQ(read_user(), 1) << f_error_text();
        next_request();
        // The token in the form is what proves the session. Without it the store is refused, as
        // CookieOnlyRequestChangesNothing shows.
        form_put("utoken", g.rutoken.c_str());
        for (const auto& [name, value] : c.form) form_put(name, value.c_str());
        page([] { r_config(); });
        reread();
        c.check();
    }
}

TEST_F(PrefsTest, LimitAboveTheSiteIsSaidOnThePage) {
    std::string out = save({{"max_download_msgs", "500"}});
    // 500 is above the site's 100, so the page states the limit it applied.
    EXPECT_NE(out.find("Messages to download limited to 100 by ini setting"), std::string::npos) << out;
}

// Without a proven session, r_config does not reach the list page, leaves an error, and changes
// neither the signature nor the reply address.
TEST_F(PrefsTest, CookieOnlyRequestChangesNothing) {
    xu.xsig = "old";
    std::string out = save({{"sig", "forged"}, {"dflt_reply", "evil@attacker.test"}}, false);
    EXPECT_EQ(out.find("LIST"), std::string::npos);
    EXPECT_STRNE(f_error_text(), "");
    reread();
    EXPECT_EQ(xu.xsig, "old");
    EXPECT_NE(xu.xdflt_reply, "evil@attacker.test");
}

}  // namespace
}  // namespace acct_test
