// The list pages: order, paging, header marks, hostile headers, byte budget,
// folder list and pick lists.
#include "folder_ops_fixture.h"

namespace {

using ListPageTest = FolderOpsTest;

TEST_F(ListPageTest, NewestFirstWithPositions) {
    seed(0, 3);
    std::string out = page([] { fld_show(0); });
    EXPECT_NE(out.find("N=3 P=1/1 U=2"), std::string::npos) << out;
    size_t a = out.find("<1:1:102:s2:"), b = out.find("<2:2:101:s1:"), c = out.find("<3:3:100:s0:");
    ASSERT_NE(a, std::string::npos) << out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(ListPageTest, PagingCountsAndLinks) {
    ini_set(I_USE_PAGE_SIZE, "true");
    xu.xpage_size = 20;
    seed(0, 45);
    struct Case {
        const char* upto;
        const char* head;
        const char* first;  // first item shown
        bool prev, next;
        const char* next_upto;
    } cases[] = {
        {"", "N=45 P=3/1 U=44", "<1:1:144:", false, true, "upto=24&"},
        {"24", "N=45 P=3/2 U=24", "<1:21:124:", true, true, "upto=4&"},
        {"4", "N=45 P=3/3 U=4", "<1:41:104:", true, false, ""},
        {"999", "N=45 P=3/1 U=44", "<1:1:144:", false, true, "upto=24&"},  // beyond the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upto);
        var_clear();
        cgi_reset_for_tests();
        if (*c.upto) form_put("upto", c.upto);
        std::string out = page([] { fld_show(0); });
        EXPECT_NE(out.find(c.head), std::string::npos) << out;
        EXPECT_NE(out.find(c.first), std::string::npos) << out;
        size_t items = 0;
        for (size_t p = out.find("\n<"); p != std::string::npos; p = out.find("\n<", p + 1)) items++;
        EXPECT_LE(items, 20u);
        EXPECT_EQ(out.find("prev=/cgi") != std::string::npos, c.prev) << out;
        EXPECT_EQ(out.find("next=/cgi") != std::string::npos, c.next) << out;
        if (*c.next_upto) EXPECT_NE(out.find(std::string("next=/cgi/qp?cmd=list&amp;") + c.next_upto), std::string::npos);
    }
}

// Rows work out what the item template names; after the list every row
// variable holds the last row's value, named or not, as the rest of the page
// may use it.
TEST_F(ListPageTest, RowVariablesAfterTheListAreTheLastRows) {
    ASSERT_TRUE(fld_readxov(0));
    for (int k = 0; k < 3; k++) {
        IdxRec m = message(0, "subject " + std::to_string(k));
        m.set(H_TO, "=?utf-8?Q?To_" + std::to_string(k) + "?= <to" + std::to_string(k) + "@x>");
        m.set(H_DATE, "Tue, 14 Nov 2023 1" + std::to_string(k) + ":00:00 +0000");
        fld_addxov(m);
    }
    std::string out = page([] { fld_show(0); });
    EXPECT_NE(out.find(":subject 2:"), std::string::npos) << out;
    // The list is newest first: the last row shown is the first message.
    EXPECT_STREQ(var_find("h_subject"), "subject 0");
    EXPECT_STREQ(var_find("h_to"), "To 0 &lt;to0@x&gt;");
    EXPECT_STREQ(var_find("h_to_trim"), "To 0 ");
    EXPECT_STREQ(var_find("h_date_t24"), "10:00:00");
    EXPECT_NE(std::string(var_find("b_reply")).find("cmd=reply&amp;item=" + std::string(var_find("item"))),
              std::string::npos);
}

TEST_F(ListPageTest, HeaderMatchMarksOnlyMatchingMessages) {
    ini.matches.push_back(IniMatch{"from", "boss", false, "mark", "B"});
    ASSERT_TRUE(fld_readxov(0));
    IdxRec a = message(0, "from boss");
    a.set(H_FROM, "The Boss <boss@corp>");
    fld_addxov(a);
    fld_addxov(message(0, "from bob"));
    std::string out = page([] { fld_show(0); });
    EXPECT_NE(out.find(":from boss:B>"), std::string::npos) << out;
    EXPECT_NE(out.find(":from bob:>"), std::string::npos) << out;
}

// Hostile index content: markup in headers, tabs/CR/LF, a huge value, short
// lines. Nothing may reach the page unencoded or break the item structure.
TEST_F(ListPageTest, HostileIndexLinesNeverCorruptThePage) {
    std::string big(20000, 'x');
    std::string lines;
    lines += make_line({"100", "u1", "", "<a@x>", "<script>alert(1)</script>", "\"Eve\" <e@x>"}, 24);
    lines += make_line({"101", "u2", "", "<b@x>", big}, 24);
    lines += make_line({"102", "u3"}, 12);  // 13 fields with the line end: not a record
    lines += make_line({"103", "u4", "", "<d@x>", "=?utf-8?B?PHNjcmlwdD4=?= encoded"}, 14);
    write_file(index_path(0), lines);
    std::string out = page([] { fld_show(0); });
    EXPECT_EQ(out.find("<script"), std::string::npos) << out.substr(0, 500);
    EXPECT_NE(out.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(out.find("&lt;script&gt; encoded"), std::string::npos);
    EXPECT_NE(out.find("N=3 "), std::string::npos);
    // Each item stays on its own line: the template's "<i:m:" starts 3 lines.
    int starts = 0;
    for (size_t p = out.find("\n<"); p != std::string::npos; p = out.find("\n<", p + 1)) starts++;
    EXPECT_EQ(starts, 3);
}

TEST_F(ListPageTest, ByteBudgetStopsTheList) {
    ini_set(I_LIMIT_LIST, "true");
    xu.body_limit = 400;
    seed(0, 50);
    std::string out = page([] { fld_show(0); });
    EXPECT_NE(out.find("<1:1:"), std::string::npos);
    EXPECT_EQ(out.find("<50:50:"), std::string::npos);
    EXPECT_LT(out.size(), 600u);
}

TEST_F(ListPageTest, FolderListHidesRenameForFixedFolders) {
    xu.xfld_name[3] = "Work <b>";
    xu.nxfld = 4;
    seed(3, 2);
    seed(0, 1);
    xu.xdiskuse = 777;
    std::string out = page([] { tpl_show("folders"); });
    for (int n = 0; n < 3; n++)
        EXPECT_NE(out.find("{" + std::to_string(n) + ":"), std::string::npos) << out;
    EXPECT_NE(out.find("{0:New Mail:1:}"), std::string::npos) << out;
    EXPECT_NE(out.find("{3:Work &lt;b&gt;:2:<input type=\"submit\" name=\"fld_rename3\""), std::string::npos) << out;
    EXPECT_NE(out.find("T=3"), std::string::npos);
    EXPECT_EQ(xu.xdiskuse, 777);  // the indexes' sizes are not the files' bytes
}

TEST_F(ListPageTest, PickListMarksTheSelectedFolder) {
    xu.xfld_name[4] = "A&B";
    xu.nxfld = 5;
    fld_picklist("v", 4);
    EXPECT_STREQ(var_find("v"),
                 "<option value=\"0\">New Mail</option>\n<option value=\"1\">Trash Can</option>\n"
                 "<option value=\"2\">Copies to self</option>\n<option selected value=\"4\">A&amp;B");
}

TEST_F(ListPageTest, SortHeadingChangesTheKeyAndRewritesOnce) {
    ASSERT_TRUE(fld_readxov(0));
    for (const char* s : {"b", "c", "a"}) fld_addxov(message(0, s));
    form_put("sort_on", "subject:");
    std::string out = page([] { do_list(); });
    EXPECT_EQ(xu.sort_on, "subject:");
    // "subject:" puts z first in the index, so the page (newest last) reads a, b, c.
    EXPECT_LT(out.find(":a:"), out.find(":b:"));
    EXPECT_LT(out.find(":b:"), out.find(":c:"));
    cgi_reset_for_tests();
    form_put("sort_on", "x-mailer:");  // unknown: ignored
    page([] { do_list(); });
    EXPECT_EQ(xu.sort_on, "subject:");
}

TEST(ListText, DisplayNames) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Bob Smith <bob@x>", "Bob Smith "},
        {"\"Smith, Bob\" <bob@x>", "Smith, Bob"},
        {"bob@x (Bob Smith)", "Bob Smith"},
        {"\"\" <bob@x>", "bob@x"},
        {"<bob@x>", "bob@x"},
        {"  bob@x", "bob@x"},
        {"(unclosed", "(unclosed"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(h_from_trim(c.in), c.out) << c.in;
}

TEST(ListText, Priorities) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"1", "High"}, {"2 (High)", "High"}, {"3", "Normal"}, {"5", "Low"}, {"Urgent", "High"}, {"", "Normal"}};
    for (const auto& c : cases) EXPECT_STREQ(show_priority(c.in), c.out) << c.in;
}

TEST(ListText, EncodedWords) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"=?UTF-8?B?SGVsbG8gV8O2cmxk?=", "Hello W\xc3\xb6rld"},
        {"=?iso-8859-1?Q?Caf=E9_au_lait?=", "Caf\xc3\xa9 au lait"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
        {"x =?bogus?= y", "x =?bogus?= y"},
        {"=?utf-8?B?AAo=?=", "  "},  // control bytes become blanks
        // Any charset, not only Latin-1: the message page's decoder.
        {"=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf"},
    };
    for (const auto& c : cases) EXPECT_EQ(list_decode_words(c.in), c.out) << c.in;
}

}  // namespace
