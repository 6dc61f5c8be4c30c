/*
 * Checks the text codecs behind the user data. cr_encode and cr_decode turn multi-line text into
 * one escaped line and back. x_hide and x_unhide turn a password into lowercase hex tied to a key
 * and a seed. user_bare_addr takes the address out of a From-style string. Each test is
 * table-driven, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "quillpad/account/userdata.h"

// Encoding turns each newline into backslash-n and doubles each backslash, so a value fits on one
// stored line. Decoding must give the plain text back, except that carriage returns are lost.
TEST(UserDataCodec, MultiLineTextEncodesAndDecodes) {
    struct Case { const char* plain; const char* encoded; };
    const Case cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\nb"},          // carriage returns are dropped
        {"c:\\dir\\x", "c:\\\\dir\\\\x"},
        {"end\\", "end\\\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cr_encode(c.plain), c.encoded) << c.plain;
        std::string back = c.plain;
        // The expected decode is the plain text without its carriage returns, because "a\r\nb"
        // encodes to the same "a\\nb" as "a\nb".
        back.erase(std::remove(back.begin(), back.end(), '\r'), back.end());
        EXPECT_EQ(cr_decode(c.encoded), back) << c.encoded;
    }
}

// Decoding is lenient. An unknown escape and a trailing backslash vanish instead of failing, and
// an escaped backslash followed by n stays a literal backslash and n.
TEST(UserDataCodec, DecodeOfOddEscapes) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a\\xb", "ab"},     // unknown escape dropped with its backslash
        {"tail\\", "tail"},  // lone backslash at the end dropped
        {"\\\\n", "\\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(cr_decode(c.in), c.out) << c.in;
    EXPECT_EQ(str_tocrlf("a\nb\n"), "a\r\nb\r\n");
}

// A 99-character password, the longest that hiding keeps whole: the 500-character case below comes
// out at the same 200 hex digits.
static const std::string kLongText(99, 'p');
static const char* const kLong = kLongText.c_str();

TEST(PasswordHiding, RoundTripsAndDependsOnKeyAndSeed) {
    struct Case { const char* key; const char* pass; int seed; };
    const Case cases[] = {
        {"alice@pop.example.org", "s3cret", 12},
        {"alice@pop.example.org", "", 12},
        {"", "no key uses the fixed phrase", 12},
        {"bob@h", "~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./ all printable", 200},
        {"x", kLong, 365},
    };
    for (const Case& c : cases) {
        std::string hex = x_hide(c.key, c.pass, c.seed);
        // Each character becomes two hex digits and a closing zero adds "00", so "s3cret" (6
        // characters) gives 14 digits.
        EXPECT_EQ(hex.size(), (strlen(c.pass) + 1) * 2);
        EXPECT_EQ(hex.substr(hex.size() - 2), "00");
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(x_unhide(c.key, hex, c.seed), c.pass) << c.pass;
        // For a non-empty password, the hex must not contain it in plain. Unhiding with another
        // key must not give it back, and hiding with another seed must give different hex.
        if (*c.pass) {
            EXPECT_EQ(hex.find(c.pass), std::string::npos);
            EXPECT_NE(x_unhide(std::string("Z") + c.key, hex, c.seed), c.pass);
            EXPECT_NE(x_hide(c.key, c.pass, c.seed + 1), hex);
        }
    }
}

TEST(PasswordHiding, KnownValueOfTheScheme) {
    // Key "a", seed 12: k[0] = 97 + 12 = 109; 'A' (65) hides as (65+109) % 127 = 47.
    EXPECT_EQ(x_hide("a", "A", 12), "2f00");
    EXPECT_EQ(x_unhide("a", "2f00", 12), "A");
}

// Malformed or oversized hex (empty, odd length, non-hex digits, 1000 digits) must unhide to no
// more than 99 characters, whatever its length.
TEST(PasswordHiding, HostileHexNeverOverflows) {
    const std::string cases[] = {"", "0", "zz", "2f", "2f0", std::string(1000, 'f')};
    for (const std::string& h : cases) {
        std::string out = x_unhide("alice", h, 12);
        EXPECT_LE(out.size(), 99u);
    }
    EXPECT_EQ(x_hide("k", std::string(500, 'x'), 12).size(), 200u);  // cut at 99 characters
}

// The address comes out alone. A quoted display name with brackets in it does not hide the real
// address, a trailing comment in parentheses is dropped, and an unclosed bracket still yields the
// address after it.
TEST(BareAddress, Forms) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"no address here", ""},
        {"  joe@example.org", "joe@example.org"},
        {"Joe Bloggs <joe@example.org>", "joe@example.org"},
        {"\"a <b>\" <c@d.e>", "c@d.e"},
        {"joe@example.org (Joe)", "joe@example.org"},
        {"<unterminated@x.y", "unterminated@x.y"},
    };
    for (const Case& c : cases) EXPECT_EQ(user_bare_addr(c.in), c.out) << c.in;
}
