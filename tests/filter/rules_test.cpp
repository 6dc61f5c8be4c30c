// Mail rules: which rules match a message, what the four actions do to the
// inbox and the other folders, the rule log, and the rules form in both
// directions (rows shown, rows stored).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/capture.h"
#include "folder/folder_ops_fixture.h"
#include "quillpad/filter/rules.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/template/sections.h"

namespace {

// Installs the English action and header name tables that the rules compare against. `SetUp` calls
// it after `rules_reset`.
void english_names() {
    rules_set_names(rule_action_names, rule_header_names);
}

// Builds a user rule. By default it moves to no folder and ignores case (`ncase` 0).
UserRule rule(const char* header, const char* contains, const char* action = "Move", const char* folder = "",
              int ncase = 0) {
    UserRule r;
    r.header = header;
    r.contains = contains;
    r.action = action;
    r.folder = folder;
    r.ncase = ncase;
    return r;
}

// Folders 3 `work` and 4 `old` are named and `nxfld` counts five folders, so rules can name them.
// Folder 1 receives deleted mail, as the Delete tests show.
class RulesTest : public FolderOpsTest {
protected:
    void SetUp() override {
        FolderOpsTest::SetUp();
        rules_reset();
        english_names();
        xu.xfld_name[3] = "work";
        xu.xfld_name[4] = "old";
        xu.nxfld = 5;
    }
    // Prepared rules are reset after each test too, so none carry into the next.
    void TearDown() override {
        rules_reset();
        FolderOpsTest::TearDown();
    }
    // `rules_changed` must follow any change to `xu.rules`, with `nrules` kept equal to its size,
    // or the prepared rules stay those of the old list.
    void set_rules(std::vector<UserRule> list) {
        xu.rules = std::move(list);
        xu.nrules = static_cast<int>(xu.rules.size());
        rules_changed();
    }
    // One message in the inbox (index line and file); its position.
    int inbox_message(const std::string& subject, const std::string& from, const std::string& body) {
        EXPECT_TRUE(fld_readxov(0));
        IdxRec r = message(0, subject);
        r.set(H_FROM, from);
        int id = fld_addxov(r);
        write_file(fld_msg_path(0, id), "From: " + from + "\r\nSubject: " + subject + "\r\n\r\n" + body);
        EXPECT_TRUE(fld_readxov(0));
        return fld_findid(id);
    }
    std::vector<std::string> subjects_in(int folder) {
        EXPECT_TRUE(fld_readxov(folder));
        return subjects();
    }
};

// The subject's encoded word decodes to `Grüße URGENT`, which the `grüße` case depends on.
TEST_F(RulesTest, MatchingByHeaderBodyAndCase) {
    int n = inbox_message("=?utf-8?Q?Gr=C3=BC=C3=9Fe_URGENT?= meeting", "Bob <Bob@Example.COM>",
                          "first line\r\nthe Secret word\r\n");
    struct Case {
        UserRule r;
        bool want;
        const char* why;
    } cases[] = {
        {rule("Subject", "urgent"), true, "case-insensitive by default"},
        {rule("Subject", "urgent", "Move", "", 1), false, "the case flag compares exactly"},
        {rule("Subject", "URGENT", "Move", "", 1), true, "exact text, exact case"},
        {rule("Subject", "grüße"), true, "encoded words are decoded before matching"},
        {rule("From", "bob@example.com"), true, "From"},
        {rule("To", "bob"), false, "an empty field"},
        {rule("Body", "secret word"), true, "a body line"},
        {rule("Body", "Subject:"), false, "the header block is not the body"},
        {rule("Body", "absent"), false, "a body without the text"},
        {rule("Body", "Secret", "Move", "", 1), true, "body, exact case"},
        {rule("Body", "secret", "Move", "", 1), false, "body, wrong case"},
        {rule("Subject", ""), false, "an empty text matches nothing"},
        {rule("(No Rule)", "urgent"), false, "no header"},
        {rule("subject", "urgent"), false, "header names compare exactly"},
    };
    // The matcher reads the message file for body rules through folder 0 and the message id.
    RuleMatcher m(*fld_getrec(n), 0, fld_get_id(n));
    for (const Case& c : cases) EXPECT_EQ(m.matches(c.r), c.want) << c.why;
    // A message file that is gone matches no body rule.
    RuleMatcher gone(*fld_getrec(n), 0, 99999);
    EXPECT_FALSE(gone.matches(rule("Body", "secret")));
}

// The body search against a plain search of the lower-cased body, for
// texts at every place (first and last byte, across a line end, one and
// two bytes long, repeated prefixes) in bodies of several line ends.
TEST_F(RulesTest, BodySearchAgreesWithAPlainSearch) {
    const std::string bodies[] = {"x", "abc", "Hello World\r\nsecond LINE\r\nthe end",
                                  "aaaaaaaaab\naabaab\nABABABAC\n", std::string(3000, 'z') + "needle"};
    const char* texts[] = {"x", "a", "c", "ab", "abc", "hello", "end", "d\r\ns", "line", "LINE", "aab", "aaab",
                           "ababac", "abababac", "needle", "zzzn", "zneedle", "missing", "e w"};
    // Every text as a body rule, both ignoring and minding case: the
    // prepared rules are searched together, in one pass a body.
    std::vector<UserRule> list;
    // 19 texts, each once ignoring case and once exact, give 38 rules. `prepared[r]` lines up with
    // `list[r]`.
    for (int exact = 0; exact < 2; exact++)
        for (const char* t : texts) list.push_back(rule("Body", t, "Move", "", exact));
    set_rules(list);
    const std::vector<PreparedRule>& prepared = rules_prepared();
    int k = 0;
    for (const std::string& body : bodies) {
        int n = inbox_message("b" + std::to_string(k++), "x@y.test", body);
        RuleMatcher m(*fld_getrec(n), 0, fld_get_id(n));
        // `m` checks the prepared rules and `alone` checks each plain `UserRule`, so both ways of
        // matching face the same expected answer.
        RuleMatcher alone(*fld_getrec(n), 0, fld_get_id(n));
        std::string lower = body;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        for (size_t r = 0; r < list.size(); r++) {
            std::string t = list[r].contains;
            bool exact = list[r].ncase != 0;
            if (!exact)
                for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            // Expected: the text occurs in the body as is (exact) or, ignoring case, lower-cased
            // in the lower-cased body. For `d\r\ns` in the third body this is true across the line
            // end.
            bool want = (exact ? body : lower).find(t) != std::string::npos;
            EXPECT_EQ(m.matches(prepared[r]), want) << body << " / " << t << " exact " << exact;
            EXPECT_EQ(alone.matches(list[r]), want) << body << " / " << t << " exact " << exact;
        }
    }
}

// Copy files the message into `work`. Move files it into `old`, marks the inbox record deleted and
// removes its file. The later Delete leaves the trash empty and writes no log line.
TEST_F(RulesTest, CopyThenMoveFilesInBothAndLeavesTheInbox) {
    int n = inbox_message("report", "bob@example.com", "x\n");
    int id = fld_get_id(n);
    set_rules({rule("Subject", "report", "Copy", "work"), rule("From", "bob", "Move", "old"),
               rule("From", "bob", "Delete")});
    EXPECT_EQ(do_rules(n), 1);
    EXPECT_TRUE(fldst.mainidx.recs[static_cast<size_t>(n)].has_flag("deleted,"));
    EXPECT_FALSE(exists(fld_msg_path(0, id)));
    EXPECT_EQ(subjects_in(3), std::vector<std::string>{"report"});
    EXPECT_EQ(subjects_in(4), std::vector<std::string>{"report"});
    EXPECT_TRUE(subjects_in(1).empty()) << "the Delete after the Move ran";
    EXPECT_EQ(rules.rule_str,
              "Copying (report bob@example.com) to (work) matched (report)\n"
              "Moving (report bob@example.com) to (old) matched (bob)\n");
}

// Delete puts the message into folder 1, and the Copy after it does not run.
TEST_F(RulesTest, DeleteGoesToTheTrashAndStopsLaterRules) {
    int n = inbox_message("spam", "x@spam.test", "buy\n");
    set_rules({rule("Body", "buy", "Delete"), rule("Subject", "spam", "Copy", "work")});
    EXPECT_EQ(do_rules(n), 1);
    EXPECT_TRUE(fldst.mainidx.recs[static_cast<size_t>(n)].has_flag("deleted,"));
    EXPECT_EQ(subjects_in(1), std::vector<std::string>{"spam"});
    EXPECT_TRUE(subjects_in(3).empty());
}

// A Move to an unknown folder returns 0, leaves the message in place and stops later rules. The
// log line says `copy:` even for a Move.
TEST_F(RulesTest, MoveToAMissingFolderLeavesTheMessageAndSaysSo) {
    int n = inbox_message("hello", "bob@example.com", "x\n");
    int id = fld_get_id(n);
    set_rules({rule("Subject", "hello", "Move", "gone"), rule("Subject", "hello", "Copy", "work")});
    EXPECT_EQ(do_rules(n), 0);
    EXPECT_FALSE(fldst.mainidx.recs[static_cast<size_t>(n)].has_flag("deleted,"));
    EXPECT_TRUE(exists(fld_msg_path(0, id)));
    EXPECT_TRUE(subjects_in(3).empty()) << "no rule runs after a failed one";
    EXPECT_NE(rules.rule_str.find("copy: Could not find folder (gone)\n"), std::string::npos);
    EXPECT_STREQ(f_error_text(), "") << "a failed rule does not make the page an error page";
}

// The message's Resent-From is the user's own reply address in another case and with a name, so
// the Forward is skipped with a log line. The Copy after it still runs.
TEST_F(RulesTest, AMessageTheUserForwardedIsNotForwardedAgain) {
    xu.xdflt_reply = "alice@example.org";
    EXPECT_TRUE(fld_readxov(0));
    IdxRec r = message(0, "loop");
    r.set(H_RESENT_FROM, "Alice <ALICE@example.org>");
    int id = fld_addxov(r);
    write_file(fld_msg_path(0, id), "Subject: loop\n\nbody\n");
    EXPECT_TRUE(fld_readxov(0));
    set_rules({rule("Subject", "loop", "Forward"), rule("Subject", "loop", "Copy", "work")});
    xu.rules[0].address = "alice@example.org";
    rules_changed();
    // No mail server is set up: a forward would fail and stop the rules.
    EXPECT_EQ(do_rules(fld_findid(id)), 1);
    EXPECT_NE(rules.rule_str.find("Not forwarding (loop bob@example.com) again"), std::string::npos) << rules.rule_str;
    EXPECT_EQ(subjects_in(3), std::vector<std::string>{"loop"});
}

// With no rules the log variable is empty. When a rule runs, the log is HTML-escaped and its last
// newline is dropped.
TEST_F(RulesTest, NoRulesNoLogAndTheLogIsEncodedForThePage) {
    int n = inbox_message("<script>alert(1)</script>", "\"a&b\" <a@b.test>", "x\n");
    set_rules({});
    EXPECT_EQ(do_rules(n), 1);
    EXPECT_STREQ(var_find("rule_log"), "");
    set_rules({rule("Subject", "script", "Copy", "work")});
    EXPECT_EQ(do_rules(n), 1);
    std::string shown = var_find("rule_log");
    EXPECT_EQ(shown.find("<script>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("&lt;script&gt;"), std::string::npos) << shown;
    EXPECT_NE(shown.back(), '\n') << "the last line end is dropped";
}

// The six rows are numbered 0 to 5, and `r_case` is set only where the row has a value. Kept: rows
// 0, 3 and 4, with the unknown action becoming `(No action)`. Dropped: a row without a known
// header or without text. The tab and the CR and LF each become one blank, so `a\tb\r\nc` gives `a
// b  c`.
TEST_F(RulesTest, FormRowsBecomeRecordsAndSurviveTheFile) {
    set_rules({rule("From", "keep me")});
    // A form without the rules section keeps the rules.
    EXPECT_EQ(rules_from_form(), 0);
    ASSERT_EQ(xu.nrules, 1);
    struct Row {
        const char *hdr, *contains, *action, *folder, *addr, *ncase;
    } rows[] = {
        {"Subject", "a\tb\r\nc", "Move", "work", "", "on"},  // line breaks and tabs become blanks
        {"", "no header", "Move", "work", "", ""},           // dropped
        {"Body", "", "Delete", "", "", ""},                  // no text: dropped
        {"To", "list@", "Forward", "", "me@example.org", ""},
        {"CC", "x", "Bogus", "", "", ""},  // unknown action: none
        {"Nonsense", "x", "Move", "", "", ""},
    };
    for (int i = 0; i < 6; i++) {
        auto put = [&](const char* name, const char* v) { form_put((name + std::to_string(i)).c_str(), v); };
        put("r_hdr", rows[i].hdr);
        put("r_contains", rows[i].contains);
        put("r_action", rows[i].action);
        put("r_folder", rows[i].folder);
        put("r_addr", rows[i].addr);
        if (*rows[i].ncase) put("r_case", rows[i].ncase);
    }
    EXPECT_EQ(rules_from_form(), 1);
    ASSERT_EQ(xu.nrules, 3);
    EXPECT_EQ(xu.rules[0].contains, "a b  c");
    EXPECT_EQ(xu.rules[0].ncase, 1);
    EXPECT_EQ(xu.rules[1].action, "Forward");
    EXPECT_EQ(xu.rules[1].address, "me@example.org");
    EXPECT_EQ(xu.rules[2].action, "(No action)");
    // Written as records and read back: the same rules.
    std::vector<UserRule> before = xu.rules;
    // Each rule is written as a `rule ` line, and `add_rule` parses the text after that prefix
    // back into `xu.rules`.
    std::vector<std::string> lines = user_lines();
    xu.rules.clear();
    xu.nrules = 0;
    for (const std::string& l : lines)
        if (l.compare(0, 5, "rule ") == 0) add_rule(std::string_view(l).substr(5));
    ASSERT_EQ(xu.nrules, 3);
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(xu.rules[i].header, before[i].header);
        EXPECT_EQ(xu.rules[i].contains, before[i].contains);
        EXPECT_EQ(xu.rules[i].action, before[i].action);
        EXPECT_EQ(xu.rules[i].folder, before[i].folder);
        EXPECT_EQ(xu.rules[i].address, before[i].address);
        EXPECT_EQ(xu.rules[i].ncase, before[i].ncase);
    }
}

// Row 0 shows the stored rule, with its case box checked, its text escaped and its action, header
// and folder selected. The empty rows numbered 1 to `RULE_NEW_ROWS` follow, and no row past them
// is shown.
TEST_F(RulesTest, FormSectionShowsEachRuleAndEmptyRowsEncoded) {
    set_rules({rule("Subject", "\"><script>", "Copy", "work", 1)});
    tpl.rules_tpl = "[%%n%%|%%r_iscase%%|%%r_contains%%|%%Copy_sel%%]<select>%%r_headers%%</select>"
                    "<select>%%r_folders%%</select>";
    std::string out = captured_page([] { tpl_show_rules(); });
    EXPECT_NE(out.find("[0|checked|&quot;&gt;&lt;script&gt;|selected]"), std::string::npos) << out;
    EXPECT_NE(out.find("<option value=\"Subject\" selected>Subject</option>"), std::string::npos) << out;
    EXPECT_NE(out.find("<option value=\"work\" selected>work</option>"), std::string::npos) << out;
    for (int n = 1; n <= RULE_NEW_ROWS; n++)
        EXPECT_NE(out.find("[" + std::to_string(n) + "|||]"), std::string::npos) << out;
    EXPECT_EQ(out.find("[" + std::to_string(RULE_NEW_ROWS + 1) + "|"), std::string::npos);
}

}  // namespace
