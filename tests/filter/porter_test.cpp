// The Porter settings file and its page.
#include <functional>

#include "account/user_pages_fixture.h"
#include "quillpad/filter/porter.h"
#include "quillpad/request/handlers.h"

namespace {

using test_files::exists;
using test_files::read_file;
using test_files::write_file;

// Nearly every field is non-default, so a field lost on a write and read shows up. `last_report`,
// `report_days` and `hold_days` stay at their defaults, which appear as 0, 5 and 5 below.
PorterUser sample() {
    PorterUser p;
    p.smtp_address = "smtp.example.org";
    p.last_check = 1700000000;
    p.check_mins = 30;
    p.intros_sent = 4;
    p.report_id = 7;
    p.offer_id = 9;
    p.hostiles_removed = 2;
    p.current_held = 3;
    p.offer = {"Hello, I hold mail from senders I do not know.", "Reply to be let through."};
    p.mpoh = {"Your message is on hold."};
    p.inform_friend = {"You are on the list now."};
    p.friends = {"bob@example.org"};
    p.wild_friends = {"*@example.org"};
    p.hostile = {"spam@example.net"};
    p.intro_data = {{"carol@example.net", 1700000100, 1, 5}};
    return p;
}

// Lines end in CRLF. Scalar settings come first, then each text list under its own comment
// heading, which is written even when the list is empty. Each introduction is `intro_header
// address time type ref`, and `report_id` and `offer_id` come last.
TEST(PorterFile, LinesInTheirOrder) {
    PorterUser p = sample();
    std::string text = puser_text(p, "Quillpad 2.8a");
    EXPECT_EQ(text,
              "# ini file written by Quillpad 2.8a\r\n# library: porter settings 1.0\r\n\r\n"
              "# Lines starting with # are comments\r\n\r\n"
              "smtp_address smtp.example.org\r\nlast_check 1700000000\r\ncheck_mins 30\r\nlast_report 0\r\n"
              "report_days 5\r\nhold_days 5\r\nhostiles_removed 2\r\ncurrent_held 3\r\nintros_sent 4\r\n"
              "\r\n# Introduction Offer\r\noffer Hello, I hold mail from senders I do not know.\r\n"
              "offer Reply to be let through.\r\n"
              "\r\n# Message Placed on Hold\r\nmpoh Your message is on hold.\r\n"
              "\r\n# Porter Report\r\n"
              "\r\n# Notification of Introduction Received\r\n"
              "\r\n# Notification of Introduction Received (no Messages)\r\n"
              "\r\n# Inform Friend of Acceptance\r\nifoa You are on the list now.\r\n"
              "\r\n# List of Friends\r\nfriend bob@example.org\r\n"
              "\r\n# List of Generic Friends\r\ngen_friend *@example.org\r\n"
              "\r\n# List of Hostiles\r\nhostile spam@example.net\r\n"
              "\r\n# List of Generic Hostiles\r\n"
              "\r\n# Introduction Offers\r\nintro_header carol@example.net 1700000100 1 5\r\n"
              "report_id 7\r\noffer_id 9\r\n");
}

// `fetch_min` 200 is the least refresh interval the site allows. The templates print the form
// fields so the tests can read what the page showed.
class PorterTest : public acct_test::UserPages {
protected:
    void SetUp() override {
        UserPages::SetUp();
        ini_set(I_SMTPHOST, "relay.example.org");
        ini_set(I_FETCH_MIN, "200");
        put_tpl("pconfig",
                "PCONF [%%p_check_mins%%|%%p_report_days%%|%%p_hold_days%%|%%p_current_held%%|%%p_last_check%%] "
                "friends=[%%p_friends%%] offer=[%%p_offer%%] reply=[%%dflt_reply%%]");
        put_tpl("frame", "FRAME %%msg%%");
        put_tpl("ok", "OK %%msg%%");
    }
    std::string path() { return puser_file(login); }
    // A new request with these fields (see UserPages::fields).
    void request(std::initializer_list<std::pair<const char*, std::string>> pairs, bool proven = true) {
        // Starting a new request first keeps the fields of the previous request out of this one.
        next_request();
        fields(pairs, proven);
    }
};

// Writing clears `pui_changed` and leaves the file readable by its owner only (mode 0600). Reading
// it back gives text equal to the sample's.
TEST_F(PorterTest, ReadingSkipsCommentsAndKeepsEverything) {
    PorterUser p = sample();
    p.pui_changed = true;
    ASSERT_EQ(puser_write(p, path(), "test"), 1);
    EXPECT_FALSE(p.pui_changed);
    EXPECT_EQ(test_files::mode_of(path()), 0600);
    PorterUser back;
    ASSERT_EQ(puser_read(back, path()), 1);
    EXPECT_EQ(puser_text(back, "test"), puser_text(sample(), "test"));
    // Lines without a blank, unknown keys and overlong lines are no settings.
    write_file(path(), "check_mins 15\nnoblank\n# comment here\n\nfriend " + std::string(9000, 'x') +
                           "\ncheck_mins_x 3\nintro_header\nintro_header a@b 1 2\nhold_days 8\r\n");
    // From this file, `noblank`, `check_mins_x` and a bare `intro_header` set nothing. The CR
    // before the last line end is dropped, so `hold_days` reads as 8.
    PorterUser q;
    ASSERT_EQ(puser_read(q, path()), 1);
    EXPECT_EQ(q.check_mins, 15);
    EXPECT_EQ(q.hold_days, 8);
    ASSERT_EQ(q.friends.size(), 1u);
    EXPECT_LT(q.friends[0].size(), 5000u);
    ASSERT_EQ(q.intro_data.size(), 1u);
    EXPECT_EQ(q.intro_data[0].address, "a@b");
    // In `a@b 1 2` the second number is the type. The ref is missing and the line is still kept.
    EXPECT_EQ(q.intro_data[0].type, 2);
    // A file that does not exist reads as 0.
    EXPECT_EQ(puser_read(q, dir() + "/none.dat"), 0);
}

// With no user file, the page builds one from the site default file. `smtp_address` is replaced by
// the site's `smtphost`, report and hold days take 5, offer lines are joined with newlines, and
// the reply address is HTML-escaped.
TEST_F(PorterTest, FirstVisitMakesTheFileFromTheSiteDefaults) {
    write_file(puser_default(), "check_mins 45\noffer Please introduce yourself.\nsmtp_address old.example\n");
    xu.xdflt_reply = "Alice <alice@example.org>";
    request({});
    std::string out = page([] { EXPECT_EQ(f_pconf(0), 1); });
    EXPECT_NE(out.find("PCONF [45|5|5|0|] friends=[] offer=[Please introduce yourself.\n] "
                       "reply=[Alice &lt;alice@example.org&gt;]"),
              std::string::npos)
        << out;
    std::string file = read_file(path());
    EXPECT_NE(file.find("smtp_address relay.example.org\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("check_mins 45\r\n"), std::string::npos);
}

// Storing the page changes what the page shows and nothing else: the
// statistics, the introductions and the texts the page does not carry stay.
TEST_F(PorterTest, SavingKeepsWhatThePageDoesNotShow) {
    PorterUser p = sample();
    p.pui_changed = true;
    ASSERT_EQ(puser_write(p, path(), "test"), 1);
    // With frames on, the saved page is the `frame` template.
    xu.xisframes = 1;
    // A `report_days` of -3 is stored as 0, and the blank lines between friends are dropped. An
    // empty `p_hostile` empties that list, and the refresh of 30 is raised to `fetch_min`.
    request({{"p_check_mins", "20"}, {"p_report_days", "-3"}, {"p_friends", "dave@example.org\r\n\r\nerin@example.org\n"},
            {"p_hostile", ""}, {"refresh", "30"}, {"newframe", "1"}});
    std::string out = page([] { EXPECT_EQ(r_pconf(), 1); });
    EXPECT_EQ(out, "FRAME Porter settings saved");
    PorterUser back;
    ASSERT_EQ(puser_read(back, path()), 1);
    EXPECT_EQ(back.check_mins, 20);
    EXPECT_EQ(back.report_days, 0);
    EXPECT_EQ(back.hold_days, 5);  // not on the form
    EXPECT_EQ(back.friends, (std::vector<std::string>{"dave@example.org", "erin@example.org"}));
    EXPECT_TRUE(back.hostile.empty());
    EXPECT_EQ(back.wild_friends, p.wild_friends);  // field absent: kept
    EXPECT_EQ(back.offer, p.offer);
    EXPECT_EQ(back.mpoh, p.mpoh);
    EXPECT_EQ(back.inform_friend, p.inform_friend);
    ASSERT_EQ(back.intro_data.size(), 1u);
    EXPECT_EQ(back.intro_data[0].ref, 5);
    EXPECT_EQ(back.current_held, 3);
    EXPECT_EQ(back.report_id, 7);
    EXPECT_EQ(xu.xrefresh, 200);  // raised to the site's least interval
}

// `f_pconf(1)` rebuilds the file. The lists empty, `check_mins` goes back to 60, and the SMTP
// address comes from the site setting again.
TEST_F(PorterTest, ResetStartsAgainFromTheDefaults) {
    PorterUser p = sample();
    p.pui_changed = true;
    ASSERT_EQ(puser_write(p, path(), "test"), 1);
    request({});
    page([] { EXPECT_EQ(f_pconf(1), 1); });
    PorterUser back;
    puser_read(back, path());
    EXPECT_TRUE(back.friends.empty());
    EXPECT_EQ(back.check_mins, 60);
    EXPECT_EQ(back.smtp_address, "relay.example.org");
}

// A list item with markup in the file is escaped inside the page's text area.
TEST_F(PorterTest, HostileListItemsAreTextOnThePage) {
    write_file(path(), "friend </textarea><script>alert(1)</script>\n");
    request({});
    std::string out = page([] { f_pconf(0); });
    EXPECT_EQ(out.find("<script>"), std::string::npos) << out;
    EXPECT_NE(out.find("&lt;/textarea&gt;&lt;script&gt;"), std::string::npos) << out;
}

// Changes need the page's token in the request; a cookie alone is refused
// and the file stays as it was.
TEST_F(PorterTest, ChangesWithoutTheRequestTokenAreRefused) {
    PorterUser p = sample();
    p.pui_changed = true;
    ASSERT_EQ(puser_write(p, path(), "test"), 1);
    const std::string before = read_file(path());
    // The store (`r_pconf`) and the reset (`f_pconf(1)`) are both run with `proven` false. Each
    // must return 0, print nothing and leave an error message.
    for (auto run : {std::function<int()>(r_pconf), std::function<int()>([] { return f_pconf(1); })}) {
        request({{"p_friends", "mallory@example.net"}, {"p_check_mins", "1"}}, false);
        std::string out = page([&] { EXPECT_EQ(run(), 0); });
        EXPECT_EQ(out, "");
        EXPECT_NE(std::string(f_error_text()), "");
        EXPECT_EQ(read_file(path()), before);
    }
}

}  // namespace
