/*
 * Checks the low-level decoders for form and query text: hex pairs to bytes, %-unescaping, plus to
 * space, carriage-return removal, and cutting words at a separator from a string or from a FILE
 * within a byte budget.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "quillpad/request/form_decode.h"

// x2c doesn't check its input: "zz" gives (35*16+35)&0xff, so letters past f count on as digit
// values up to 35.
TEST(Decode, X2cTakesDigitsAndLettersOfEitherCase) {
    struct { const char* in; unsigned char out; } cases[] = {
        {"41", 0x41}, {"7e", 0x7e}, {"7E", 0x7e}, {"ff", 0xff}, {"00", 0x00}, {"zz", (35 * 16 + 35) & 0xff},
    };
    for (auto& c : cases) EXPECT_EQ(static_cast<unsigned char>(x2c(c.in)), c.out) << c.in;
}

// A % without two characters after it is left as it is.
TEST(Decode, UnescapeAndPlus) {
    struct { const char* in; const char* out; } cases[] = {
        {"a%20b", "a b"}, {"%41%42", "AB"}, {"100%", "100%"}, {"x%4", "x%4"}, {"%", "%"}, {"", ""},
        {"%3D%26", "=&"},
    };
    for (auto& c : cases) {
        std::string s = c.in;
        unescape_url(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    std::string s = "a+b++c";
    plustospace(s);
    EXPECT_EQ(s, "a b  c");
}

// Not every CR is dropped: "\r\r\n" becomes "\r\n", while a lone or trailing CR is removed.
TEST(Decode, ConvertCrlfDropsCarriageReturns) {
    struct { const char* in; const char* out; } cases[] = {
        {"a\r\nb", "a\nb"}, {"a\r", "a"}, {"\r\r\n", "\r\n"}, {"plain", "plain"}, {"\r", ""},
    };
    for (auto& c : cases) {
        std::string s = c.in;
        convert_crlf(s);
        EXPECT_EQ(s, c.out);
    }
}

TEST(Decode, WordCutting) {
    std::string line = "abc&def";
    EXPECT_EQ(getword(line, '&', 100), "abc");
    EXPECT_EQ(line, "def");
    line = "abcdef&x";
    EXPECT_EQ(getword(line, '&', 4), "abc");  // size-1 characters; the rest stays
    EXPECT_EQ(line, "def&x");
    line = "noamp";
    EXPECT_EQ(makeword(line, '&'), "noamp");
    EXPECT_EQ(line, "");
}

// With remaining at 5, the first word consumes "a=1&" (4 bytes, leaving 1), so the second gets
// only "b", and reading stops in the middle of the pair.
TEST(Decode, FmakewordNeverReadsPastTheCount) {
    FILE* f = tmpfile();
    fputs("a=1&b=2&c=3", f);
    rewind(f);
    long remaining = 5;
    EXPECT_EQ(fmakeword(f, '&', remaining), "a=1");
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(fmakeword(f, '&', remaining), "b");
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(fgetc(f), '=');  // the byte after the count is still unread
    fclose(f);
}
