// The word store, the similarity score, the suggestions and the scanner.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "quillpad/spell/spell.h"

namespace {

using test_files::write_file;

class WordStoreTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/qp_spell_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        spell_store_reset();
    }
    void TearDown() override {
        spell_store_reset();
        std::filesystem::remove_all(dir);
    }
    // Loads a main list (and a user list when given) from texts.
    void load(const std::string& main_text, const std::string& user_text = "") {
        write_file(dir + "/words.dat", main_text);
        std::string user;
        if (!user_text.empty()) write_file(user = dir + "/words.usr", user_text);
        std::string err;
        ASSERT_EQ(spell_init(dir + "/words.dat", user, err), 1) << err;
    }
};

TEST_F(WordStoreTest, FindsWordsOfBothListsIgnoringCase) {
    load("the\r\ncat sat\non\n\n  mat", "Quillpad\tPOP3 mailbox\r\n");
    struct {
        const char* word;
        int found;
    } cases[] = {
        {"the", 1}, {"THE", 1}, {"The", 1}, {"cat", 1}, {"sat", 1}, {"mat", 1}, {"on", 1},
        {"quillpad", 1}, {"QuillPad", 1}, {"pop3", 1}, {"mailbox", 1},
        {"teh", 0}, {"th", 0}, {"", 0}, {"the ", 0}, {"cats", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(spell_find(c.word), c.found) << c.word;
}

// The main list is read in blocks: a word across a block boundary, and a
// last word without a line end, are stored whole; a piece of several
// blocks without a separator is no word and does not swallow the next.
TEST_F(WordStoreTest, WordAcrossReadBlockIsWhole) {
    std::string text(SPELL_READ_BLOCK - 3, 'x');
    text[SPELL_READ_BLOCK - 4] = '\n';
    text += "straddle\n" + std::string(3 * SPELL_READ_BLOCK, 'y') + " after\nlast";
    load(text);
    EXPECT_EQ(spell_find("straddle"), 1);
    EXPECT_EQ(spell_find("after"), 1);
    EXPECT_EQ(spell_find("last"), 1);
    EXPECT_EQ(spell_find("str"), 0);
    EXPECT_EQ(spell_find("addle"), 0);
    EXPECT_EQ(sstore.words, 4);
}

TEST_F(WordStoreTest, ManyWordsFillSeveralArenaBlocks) {
    std::string text;
    for (int i = 0; i < 20000; i++) text += "word" + std::to_string(i) + "\n";
    load(text);
    EXPECT_EQ(sstore.words, 20000);
    EXPECT_GT(sstore.nodes.blocks.size(), 1u);
    EXPECT_EQ(spell_find("word0"), 1);
    EXPECT_EQ(spell_find("word19999"), 1);
    EXPECT_EQ(spell_find("word20000"), 0);
}

TEST_F(WordStoreTest, MissingMainListIsAnErrorMissingUserListIsNot) {
    std::string err;
    EXPECT_EQ(spell_init(dir + "/none.dat", "", err), 0);
    EXPECT_EQ(err.rfind("Could not read " + dir + "/none.dat ", 0), 0u) << err;
    write_file(dir + "/words.dat", "the\n");
    EXPECT_EQ(spell_init(dir + "/words.dat", dir + "/none.usr", err), 1);
    EXPECT_EQ(spell_find("the"), 1);
}

TEST(SpellBucket, FirstTwoBytesAsSignedValues) {
    EXPECT_EQ(spell_bucket("a"), (97 % 26) * 26);
    EXPECT_EQ(spell_bucket("the"), spell_bucket("th"));
    EXPECT_NE(spell_bucket("the"), spell_bucket("hte"));
    // Bytes above 127 are negative: -61 as an unsigned 32-bit number.
    EXPECT_EQ(spell_bucket("\xc3\xa9t\xc3\xa9"), static_cast<int>((4294967235u % 26) * 26 + (4294967209u % 26)));
    for (const char* w : {"", "a", "zz", "\xff\xff", "~~", "A", "0"}) {
        int b = spell_bucket(w);
        EXPECT_GE(b, 0) << w;
        EXPECT_LE(b, 675) << w;
    }
}

TEST(SpellScore, Table) {
    struct {
        const char* word;
        const char* candidate;
        int score;
    } cases[] = {
        {"teh", "the", 5},      // t in place (3), e one to the right (2)
        {"the", "the", 9},
        {"abc", "abcd", 8},     // one letter longer costs 1
        {"ab", "ba", 2},        // only a one-place shift: b then finds a used letter
        {"abc", "xyz", 0},
        {"hello", "helo", 8},
        {"helo", "hello", 10},  // the second l's place is taken by the shifted o
        {"abcd", "a", 0},       // 3 for a, minus 3 for the length
        {"", "ab", -2},
        {"aaa", "aaa", 9},      // a used letter is not matched twice
        {"ab", "xab", 3},       // both letters one place to the right: 2 + 2 - 1
        {"ab", "xxab", 0},      // both two places to the right: 1 + 1 - 2
        {"xab", "ab", -1},      // the word's letters stand left of the candidate's: no match
    };
    for (const auto& c : cases) EXPECT_EQ(spell_score(c.word, c.candidate), c.score) << c.word << " " << c.candidate;
}

TEST_F(WordStoreTest, SuggestionsComeFromTheWordsBucketBestFirst) {
    load("then\nthe\nthey\ntea\nten\nhte\nhat\nother\n");
    EXPECT_EQ(spell_similar("Thw"), (std::vector<std::string>{"the", "they", "then"}));
    // A word misspelt in its first two letters gets none of the right ones.
    EXPECT_EQ(spell_similar("teh"), (std::vector<std::string>{"ten", "tea"}));
    EXPECT_EQ(spell_similar("hte"), (std::vector<std::string>{"hte"}));
}

TEST_F(WordStoreTest, AtMostTwentySuggestionsEachOnce) {
    std::string text;
    for (char c = 'a'; c <= 'z'; c++) text += std::string("th") + c + "\n";
    load(text, "tha\nthb\n");  // in both lists
    std::vector<std::string> s = spell_similar("thx");
    EXPECT_EQ(s.size(), 20u);
    std::sort(s.begin(), s.end());
    EXPECT_EQ(std::adjacent_find(s.begin(), s.end()), s.end());
}

TEST(SpellScan, Table) {
    struct {
        const char* text;
        std::vector<std::pair<size_t, std::string>> words;
    } cases[] = {
        {"All of the cats", {{0, "All"}, {7, "the"}, {11, "cats"}}},
        {"hello, world!", {{0, "hello"}, {7, "world"}}},
        {"(3rd) edition", {{6, "edition"}}},                  // "rd" is too short
        {"\"quoted\" and 'single'", {{1, "quoted"}, {9, "and"}, {14, "single"}}},
        {"mail alice@example.org.", {{0, "mail"}, {5, "alice@example.org"}}},
        {"123abc 4th", {{3, "abc"}}},
        {"at 10:30pm", {}},                                  // digits and ":" lead, "pm" is short
        {"version v2.0beta", {{0, "version"}, {8, "v2.0beta"}}},  // digits inside stay
        {"re-read it's", {{0, "re-read"}, {8, "it's"}}},
        {"<b>bold</b>", {{1, "b>bold</b"}}},               // one piece up to the blank
        {"   \r\n\t", {}},
        {"...", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<size_t, std::string>> got;
        size_t pos = 0;
        while (auto w = spell_next_word(c.text, pos)) got.emplace_back(w->at, std::string(w->word));
        EXPECT_EQ(got, c.words) << c.text;
    }
}

TEST(SpellScan, LengthBounds) {
    std::string w29(29, 'a'), w30(30, 'b');
    std::string text = "ab " + w29 + " " + w30 + " end";
    std::vector<std::string> got;
    size_t pos = 0;
    while (auto w = spell_next_word(text, pos)) got.emplace_back(w->word);
    EXPECT_EQ(got, (std::vector<std::string>{w29, "end"}));
}

}  // namespace
