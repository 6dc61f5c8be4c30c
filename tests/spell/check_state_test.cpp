// The check state: "spell.dat" written and read back, a word replaced, and
// the marked-up text of the check page.
#include <regex>

#include "spell_fixture.h"

namespace {

using CheckStateTest = SpellTest;

SpellCheck sample() {
    SpellCheck c;
    c.to = "bob@example.org";
    c.subject = "Teh plan";
    c.attach[1] = "plan.pdf";
    c.text = "Teh cat sat on teh mat";
    c.words = {{0, "Teh"}, {15, "teh"}};
    return c;
}

// The expected text has a line for every field even when it is empty, four attach slots numbered 0
// to 3, and word lines in the form "word index offset word".
TEST_F(CheckStateTest, DatFileLinesAndRoundTrip) {
    SpellCheck c = sample();
    EXPECT_EQ(spell_dat_text(c),
              "to bob@example.org\ncc \nbcc \nreply \nsubject Teh plan\npgpto \n"
              "attach 0 \nattach 1 plan.pdf\nattach 2 \nattach 3 \n"
              "word 0 0 Teh\nword 1 15 teh\n");
    SpellCheck back;
    EXPECT_TRUE(spell_dat_parse(spell_dat_text(c), back));
    EXPECT_EQ(back.to, c.to);
    EXPECT_EQ(back.subject, c.subject);
    EXPECT_EQ(back.attach[1], "plan.pdf");
    ASSERT_EQ(back.words.size(), 2u);
    EXPECT_EQ(back.words[1].at, 15);
    EXPECT_EQ(back.words[1].word, "teh");
}

// A field with line breaks cannot add lines of its own (a forged word
// entry, another field).
TEST_F(CheckStateTest, FieldValuesStayOnTheirLine) {
    SpellCheck c = sample();
    // The newlines would add a forged word entry and a bcc line if written as they stand; the test
    // expects spell.dat to keep them inside the to line.
    c.to = "bob@example.org\nword 0 0 forged\r\nbcc victim@example.org";
    c.words = {};
    SpellCheck back;
    spell_dat_parse(spell_dat_text(c), back);
    EXPECT_TRUE(back.words.empty());
    EXPECT_EQ(back.bcc, "");
    EXPECT_EQ(back.to.find('\n'), std::string::npos);
}

TEST_F(CheckStateTest, ParseSkipsWhatIsNotOurs) {
    SpellCheck c;
    // Only "word 0 4 aaa" and "word 1 8 bbb" survive: the comment, the unknown key, the entry
    // numbered 5 after 0, the non-numeric index or offset and attach slot 9 are dropped, yet the
    // parse still succeeds.
    EXPECT_TRUE(spell_dat_parse("# comment\nbogus line\nsubject Hi\r\nword 0 4 aaa\nword 5 9 skipped\n"
                                "word x 1 bad\nword 1 abc bad\nattach 9 far\nattach 2 ok.txt\nword 1 8 bbb\n",
                                c));
    EXPECT_EQ(c.subject, "Hi");
    EXPECT_EQ(c.attach[2], "ok.txt");
    ASSERT_EQ(c.words.size(), 2u);
    EXPECT_EQ(c.words[1].word, "bbb");
    EXPECT_EQ(c.words[1].at, 8);
}

TEST_F(CheckStateTest, ReadingStopsAtEntry999) {
    std::string dat;
    // Offsets grow by 4 per entry; of the 1005 entries only 999 are kept, and the parse reports
    // failure.
    for (int i = 0; i < 1005; i++) dat += "word " + std::to_string(i) + " " + std::to_string(i * 4) + " abc\n";
    SpellCheck c;
    EXPECT_FALSE(spell_dat_parse(dat, c));
    EXPECT_EQ(c.words.size(), 999u);
}

TEST_F(CheckStateTest, ReplaceShiftsLaterWordsAndKeepsTheCapital) {
    scheck = sample();
    // Only the first letter's case carries over: "Teh" becomes "The", not "the".
    ASSERT_EQ(spell_change(0, "the"), 1);
    EXPECT_EQ(scheck.text, "The cat sat on teh mat");
    ASSERT_EQ(spell_change(1, "the very best"), 1);
    EXPECT_EQ(scheck.text, "The cat sat on the very best mat");
    // "The" (3 letters) becomes "A longer start" (14), so word 1 moves from 15 to 26.
    ASSERT_EQ(spell_change(0, "A longer start"), 1);
    EXPECT_EQ(scheck.text, "A longer start cat sat on the very best mat");
    EXPECT_EQ(scheck.words[1].at, 26);
    EXPECT_TRUE(spell_word_in_place(scheck, 1));
    // Both files hold the new state.
    EXPECT_EQ(user_file_text("spell.msg"), scheck.text + "\n");
    EXPECT_NE(user_file_text("spell.dat").find("word 1 26 the very best\n"), std::string::npos);
    // No spell.new is left over once spell.msg and spell.dat hold the new state.
    EXPECT_FALSE(user_has("spell.new"));
}

TEST_F(CheckStateTest, ReplaceFailures) {
    scheck = sample();
    // A word index outside the list gives -1. A refused replacement gives 0 and sets the error
    // text.
    EXPECT_EQ(spell_change(5, "x"), -1);
    EXPECT_EQ(spell_change(-1, "x"), -1);
    EXPECT_EQ(spell_change(0, std::string(904, 'a')), 0);
    EXPECT_NE(std::string(f_error_text()).find("new word too long"), std::string::npos);
    // Cleared so that the next find sees only the message of the next failure.
    qlog.etext.clear();
    scheck.words[1].at = 3;  // the text there is not the word any more
    EXPECT_EQ(spell_change(1, "the"), 0);
    EXPECT_NE(std::string(f_error_text()).find("old word missing"), std::string::npos);
    EXPECT_EQ(scheck.text, "Teh cat sat on teh mat");
    // A replacement with a line break stays on its line of spell.dat.
    ASSERT_EQ(spell_change(0, "the\nword 1 0 forged"), 1);
    SpellCheck back;
    spell_dat_parse(user_file_text("spell.dat"), back);
    EXPECT_EQ(back.words.size(), 2u);
    EXPECT_EQ(back.words[1].word, "teh");
}

// The links of the check page, in order: word number and link text.
std::vector<std::pair<int, std::string>> links(const std::string& html) {
    std::vector<std::pair<int, std::string>> out;
    // Captures the word number and the link text of each spell_fix link; only links with fld=0
    // match.
    std::regex re("<a href=\"/cgi/qp\\?cmd=spell_fix&amp;utoken=[^\"]*&amp;wordi=(\\d+)&amp;fld=0\">([^<]*)</a>");
    for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
        out.emplace_back(std::stoi((*it)[1]), (*it)[2]);
    return out;
}

TEST_F(CheckStateTest, MarkupLinksUnknownWordsAndEncodesTheRest) {
    ASSERT_TRUE(spell_load());
    SpellCheck c;
    // "teh" starts at 18 because "<b>cat</b> & \"" counts raw characters, before any encoding.
    c.text = "Teh <b>cat</b> & \"teh\"\r\nmat";
    c.words = {{0, "Teh"}, {18, "teh"}};
    std::string out;
    int n = 0;
    ASSERT_TRUE(spell_markup(c, out, n));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(links(out), (std::vector<std::pair<int, std::string>>{{0, "Teh"}, {1, "teh"}}));
    EXPECT_NE(out.find(" &lt;b&gt;cat&lt;/b&gt; &amp; &quot;"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_NE(out.find("&quot;\nmat"), std::string::npos) << out;
}

TEST_F(CheckStateTest, MarkupSkipsStaleKnownAndOverlappingEntries) {
    ASSERT_TRUE(spell_load());
    SpellCheck c;
    c.text = "xyzzy the plugh qwert";
    // "the" is a known word, "zzy" at 2 falls inside the linked "xyzzy", "nomatch" does not match
    // the text at 10, and offset 99 is past the end. Links keep each entry's index in the list (0,
    // 4, 6), while n counts only the links made.
    c.words = {{0, "xyzzy"}, {6, "the"}, {2, "zzy"}, {10, "nomatch"}, {10, "plugh"}, {99, "qwert"}, {16, "qwert"}};
    std::string out;
    int n = 0;
    ASSERT_TRUE(spell_markup(c, out, n));
    EXPECT_EQ(links(out), (std::vector<std::pair<int, std::string>>{{0, "xyzzy"}, {4, "plugh"}, {6, "qwert"}}));
    EXPECT_EQ(n, 3);
    EXPECT_NE(out.find("</a> the <a"), std::string::npos) << out;
}

TEST_F(CheckStateTest, MarkupWrapsAtBlanksAndLimitsThePage) {
    ASSERT_TRUE(spell_load());
    // With a width of 10, a blank becomes a line break once the line is longer than 10: "the cat
    // sat" (11) breaks, "on the mat" (10) runs on to "with".
    ini_set(I_SEND_WRAP, "10");
    SpellCheck c;
    c.text = "the cat sat on the mat with the lazy dog";
    std::string out;
    int n = 0;
    ASSERT_TRUE(spell_markup(c, out, n));
    EXPECT_EQ(out, "the cat sat\non the mat with\nthe lazy dog");
    g.gwml = true;
    ASSERT_TRUE(spell_markup(c, out, n));
    EXPECT_EQ(out, "the cat sat<br/>\non the mat with<br/>\nthe lazy dog");
    g.gwml = false;
    // A width of 0 turns wrapping off. Each entry's offset is the text length before its word, so
    // all 900 entries match and none is skipped.
    ini_set(I_SEND_WRAP, "0");
    c.text.clear();
    c.words.clear();
    for (int i = 0; i < 900; i++) {
        c.words.push_back({static_cast<long>(c.text.size()), "zzzz" + std::to_string(i)});
        c.text += c.words.back().word + " ";
    }
    EXPECT_FALSE(spell_markup(c, out, n));
    EXPECT_NE(std::string(f_error_text()).find("Too many spelling errors"), std::string::npos);
}

}  // namespace
