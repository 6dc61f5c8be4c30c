/*
 * Checks the bounded string helpers and small text utilities. ncpy and ncat never exceed the
 * length given and always terminate. Their std::string forms cap the result at 511 characters. The
 * case-insensitive compares fold only ASCII letters. token_split2 splits on each separator and
 * reports overflow through libhooks.report, which capture records as "level:text".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/lib_hooks.h"
#include "lib/nlib.h"

namespace {
// Filled only while TokenSplit has capture installed. That test restores a null hook at its end so
// that no other test records into it.
std::vector<std::string> reports;
void capture(int level, const char* text) { reports.push_back(std::to_string(level) + ":" + text); }
}  // namespace

TEST(BoundedCopy, CharBufferKeepsBoundAndTerminatorAtN) {
    char buf[512];
    memset(buf, 'x', sizeof buf);
    std::string long_text(600, 'a');
    // With n = 511 the copy stops at 511 characters and the terminator lands at buf[511], the last
    // byte of the buffer.
    ncpy(buf, long_text.c_str(), 511);
    EXPECT_EQ(strlen(buf), 511u);

    memset(buf, 'x', sizeof buf);
    // The terminator is written at index n whatever the source length, so the buffer needs n + 1
    // bytes.
    ncpy(buf, "abc", 10);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[10], 0);  // written even past the copy

    // A null source gives an empty string, and a null destination gives null.
    ncpy(buf, nullptr, 10);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ncpy(nullptr, "abc", 10), nullptr);
}

TEST(BoundedCopy, CatStopsAtWholeLength) {
    char buf[8] = "abc";
    // The bound is the length of the whole result, not the number of characters added: "abc" grows
    // to 7 characters, and a full buffer takes nothing more.
    ncat(buf, "defghijk", 7);
    EXPECT_STREQ(buf, "abcdefg");
    ncat(buf, "z", 7);
    EXPECT_STREQ(buf, "abcdefg");

    std::string s(600, 'a');
    // The std::string forms default to 511 characters and count the whole result, even cutting an
    // existing 600-character string. With bound 4, "ab" becomes "abcd".
    ncat(s, "more");
    EXPECT_EQ(s.size(), 511u);
    std::string t = "ab";
    ncat(t, "cdef", 4);
    EXPECT_EQ(t, "abcd");
    ncpy(t, std::string(600, 'q'));
    EXPECT_EQ(t.size(), 511u);
}

TEST(Compare, CaseFoldingOnlyTouchesAsciiLetters) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"Hello", "hELLO", 0}, {"abc", "abd", -1}, {"abd", "ABC", 1}, {"ab", "abc", -1},
        {"\xc4", "\xe4", -1},  // bytes >= 128 are not folded
        {"[", "{", -1},        // '[' is not a letter: not folded to '{'
    };
    for (const Case& c : cases) {
        int r = strcmpnc(c.a, c.b);
        // Only the sign of each result is compared, reduced to -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        int rs = strcmpnc(std::string(c.a), std::string(c.b));
        EXPECT_EQ((rs > 0) - (rs < 0), c.sign) << c.a << " vs " << c.b;
    }
    // At most n characters are compared, so n = 0 always compares equal.
    EXPECT_EQ(strncmpnc("abcX", "ABCy", 3), 0);
    EXPECT_EQ(strncmpnc("a", "b", 0), 0);
}

TEST(Compare, FolderNameEquality) {
    EXPECT_TRUE(lc_equal("Inbox", "INBOX"));
    EXPECT_FALSE(lc_equal("Inbox", "Inbox2"));
    EXPECT_FALSE(lc_equal("a1", "a2"));
    // Bit 5 is set on everything above '@', so '[' equals '{'.
    EXPECT_TRUE(lc_equal("[x]", "{X}"));
}

TEST(Compare, ServerReplyWords) {
    struct Case {
        const char *a, *b;
        size_t n;
        int result;  // 2 = "the difference at the n-th character", checked by sign
    } cases[] = {
        {"+OK ready", "+ok", 3, 0},
        {"+O", "+OK", 3, 1},     // a string ended early
        {"-ERR", "+OK", 3, 1},   // a difference before the n-th character
        {nullptr, "+OK", 3, 1},
        {"+OX", "+OK", 3, 2},
    };
    for (const Case& c : cases) {
        // s_strnicmp returns 1 for a null argument, for a string that ends early, or for a
        // difference before the n-th character. Only when the n-th character differs does it
        // return the plain character difference.
        int r = s_strnicmp(c.a, c.b, c.n);
        if (c.result == 2)
            EXPECT_EQ(r, 'X' - 'K');
        else
            EXPECT_EQ(r, c.result) << (c.a ? c.a : "(null)");
    }
}

TEST(InPlaceEdits, TrimUntabSlashLower) {
    // strtrm cuts at the first CR or LF and then drops trailing spaces, but a tab before them
    // stays.
    char a[] = "abc  \r\n";
    EXPECT_STREQ(strtrm(a), "abc");
    char b[] = "abc\t \nrest";
    EXPECT_STREQ(strtrm(b), "abc\t");  // tabs stay
    std::string s = "line one  \rtwo";
    EXPECT_EQ(strtrm(s), "line one");

    // Each tab, CR and LF becomes one space, and a null argument gives an empty string.
    char u[] = "a\tb\rc\nd";
    EXPECT_STREQ(str_untab(u), "a b c d");
    EXPECT_STREQ(str_untab(nullptr), "");

    char p[] = "a\\b\\c";
    // Backslashes become forward slashes in place.
    EXPECT_STREQ(ifix_slash(p), "a/b/c");

    char l[] = "MiXeD";
    EXPECT_STREQ(strlwr(l), "mixed");
    // A null argument is accepted and returned as null.
    EXPECT_EQ(s_strlwr(nullptr), nullptr);
}

TEST(TokenSplit, KeepsEmptyPiecesAndStopsAtMax) {
    reports.clear();
    libhooks.report = capture;
    char text[] = "a,,b";
    char* tokens[20];
    // Adjacent separators give an empty token, and a null is stored after the last token.
    ASSERT_EQ(token_split2(text, tokens, ",", 20), 3);
    EXPECT_STREQ(tokens[0], "a");
    EXPECT_STREQ(tokens[1], "");
    EXPECT_STREQ(tokens[2], "b");
    EXPECT_EQ(tokens[3], nullptr);

    char empty[] = "";
    // Empty input gives zero tokens and sends no report.
    EXPECT_EQ(token_split2(empty, tokens, ",", 20), 0);
    EXPECT_TRUE(reports.empty());

    // Room for max-5 pieces; the rest is dropped with an E40 report.
    char many[] = "1,2,3,4,5,6,7,8,9,10";
    char* few[10];
    EXPECT_EQ(token_split2(many, few, ",", 10), 5);
    EXPECT_EQ(few[5], nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("0:E40: Too many tokens"), std::string::npos);

    // The string_view form returns copies in a vector and keeps empty pieces in the same way.
    auto v = token_split2(std::string_view("a,,b"), ',', 20);
    EXPECT_EQ(v, (std::vector<std::string>{"a", "", "b"}));
    libhooks.report = nullptr;
}
