/*
 * Tests the name encoders and path builders that turn logins and file names into file-system
 * names. rencode writes each character that is not a letter or digit as '_' plus a code character,
 * doubles '_', drops control bytes and bytes of 128 and above, and bounds its output to size minus
 * one. rdecode reverses this and leaves unknown pairs unchanged. nhash, nhash_relpath and
 * uhash_relpath build relative paths from a short directory prefix and the name. makenice,
 * makenice2 and nice_fname reduce text to file-name characters, each in its own way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/nhash.h"

TEST(NameEncoding, Examples) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"jo.smith", "jo_Ismith"},
        {"a b", "a_4b"},
        {"a%b", "a_9b"},
        {"../x", "_I_I_Jx"},
        {"/", "_J"},
        {"a\\b", "a_Rb"},
        {"us_er", "us__er"},
        {"a@b:c", "a_Pb_0c"},
        {"\x01\x1f\x80\xff", ""},  // control characters and bytes >= 128 vanish
        {std::string("a\0b", 3), "ab"},
        {"", ""},
        {"~{|}\x7f", "_Y_V_W_X_Z"},
        {"x*y", "x_Ey"},
    };
    for (const Case& c : cases) EXPECT_EQ(rencode(c.in), c.out) << c.in;
    // rencodew differs from rencode in leaving '*' as it is: only the '.' of "x*y.z" is encoded.
    EXPECT_EQ(rencodew("x*y.z"), "x*y_Iz");
}

TEST(NameEncoding, EveryPrintableCharacterRoundTrips) {
    std::string all;
    for (int c = 32; c < 128; c++) all += static_cast<char>(c);
    std::string enc = rencode(all);
    // Every character from 32 to 127 comes out as letters, digits or '_' and decodes back exactly,
    // so no printable character is lost.
    for (char c : enc) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '_') << enc;
    EXPECT_EQ(rdecode(enc), all);

    char buf[512] = "jo.smith@pop.example.com";
    // The char-array forms work in place: rencode is bounded by the array size, and rdecode
    // rewrites the same buffer.
    rencode(buf, sizeof buf);
    EXPECT_STREQ(buf, "jo_Ismith_Ppop_Iexample_Icom");
    rdecode(buf);
    EXPECT_STREQ(buf, "jo.smith@pop.example.com");
}

// rdecode never invents a byte. A pair it does not know, or a lone trailing '_', is copied through
// unchanged.
TEST(NameEncoding, DecodingOddInput) {
    EXPECT_EQ(rdecode("_0"), ":");  // not the unused control position 28
    EXPECT_EQ(rdecode("_1_2_3"), "_1_2_3");  // codes only control characters had
    EXPECT_EQ(rdecode("_4_5_9"), " !%");
    EXPECT_EQ(rdecode(rencode("a:b@h")), "a:b@h");
    EXPECT_EQ(rdecode("a_"), "a_");   // a lone trailing '_' stays
    EXPECT_EQ(rdecode("_*x"), "_*x");  // '*' is no code: no NUL byte made
    EXPECT_EQ(rdecode("_a"), "_a");
}

// The bound counts the terminator: size 5 allows 4 characters even if that splits a two-character
// code, and size 0 gives an empty string. Without a size, 2000 dots are cut to 511 characters.
TEST(NameEncoding, BoundIsSizeMinusOneEvenMidPair) {
    EXPECT_EQ(rencode("abc.", 5), "abc_");  // the pair is cut after its '_'
    EXPECT_EQ(rencode("abcd.", 5), "abcd");
    EXPECT_EQ(rencode(std::string(2000, '.')).size(), 511u);
    EXPECT_EQ(rencode("abc", 0), "");
    char small[4] = "a.b";
    rencode(small, sizeof small);
    // The four-byte array holds three characters, so "a.b" becomes "a_I" and the 'b' is cut.
    EXPECT_STREQ(small, "a_I");
}

TEST(NameHash, SecondMethod) {
    // Even an empty name gets both directory levels, each "a0", with nothing after them.
    EXPECT_EQ(nhash(""), "n_a0/a0/");
    EXPECT_EQ(nhash_relpath(""), "n_a0/a0/");
    // "ab": even bytes sum 'a'=97 -> j7, odd bytes 'b'=98 -> j8.
    EXPECT_EQ(nhash("ab"), "n_j7/j8/ab");
    // Sums are kept modulo 256: "zz" -> 122+122=244 -> y4.
    EXPECT_EQ(nhash("zzz"), "n_y4/m2/zzz");
    // The name part is cut so that the whole path stays at 510 characters: the 8-character prefix
    // "n_xx/xx/" plus 502 characters.
    std::string long_name(511, 'q');
    std::string h = nhash(long_name);
    EXPECT_EQ(h.size(), 8u + 502u);
    // nhash_relpath runs the login through rencode before hashing, so "a%b@x" gives the same path
    // as nhash of its encoded form.
    EXPECT_EQ(nhash_relpath("a%b@x"), "n_" + nhash("a_9b_Px").substr(2));
    // Whatever the login contains (mixed case, "..", non-ASCII bytes or spaces), the path is
    // letter-digit '/' letter-digit '/' followed by one name with no further '/' and no "..". Case
    // is kept, so logins that differ only in case get different paths.
    for (const char* login : {"Bob@host", "bob@host", "../../etc@x", "\xc3\xa9t\xc3\xa9@h", "a b@c"}) {
        std::string p = nhash_relpath(login);
        ASSERT_GE(p.size(), 8u);
        EXPECT_EQ(p.substr(0, 2), "n_");
        EXPECT_TRUE(p[2] >= 'a' && p[2] <= 'z' && isdigit(static_cast<unsigned char>(p[3])) && p[4] == '/');
        EXPECT_TRUE(p[5] >= 'a' && p[5] <= 'z' && isdigit(static_cast<unsigned char>(p[6])) && p[7] == '/');
        EXPECT_EQ(p.find('/', 8), std::string::npos) << p;  // one directory: nothing climbs out
        EXPECT_EQ(p.find(".."), std::string::npos) << p;
    }
    EXPECT_NE(nhash_relpath("Bob@host"), nhash_relpath("bob@host"));
}

// uhash_relpath uses the first len characters of the cleaned login as the directory (2 when len is
// 0), followed by the cleaned login. A login no longer than len has no directory part, and the
// result is cut to 511 characters.
TEST(NameHash, FirstMethod) {
    // From the cases: the first flag lets '.' through, and the other two together let '-' and '/'
    // through. none lets neither through.
    Makenice3Rules none;
    struct Case {
        const char* login;
        int len;
        Makenice3Rules rules;
        const char* out;
    } cases[] = {
        {"alice", 2, none, "u_al/alice"},
        {"a", 2, none, "u_a"},
        {"alice", 0, none, "u_al/alice"},  // 0 means the default 2
        {"alice", 3, none, "u_ali/alice"},
        {"jo.s@h", 2, none, "u_jo/jo_s@h"},
        {"jo.s@h", 2, {true, false, false}, "u_jo/jo.s@h"},
        {"a-b/c%d", 2, none, "u_a_/a_b_c%d"},
        {"a-b/c", 2, {false, true, true}, "u_a-/a-b/c"},
        {"..", 2, {true, false, false}, "u___/__"},  // never the work area or its parent
        {"", 2, none, "u_"},
    };
    for (const Case& c : cases) EXPECT_EQ(uhash_relpath(c.login, c.len, c.rules), c.out) << c.login;
    EXPECT_EQ(uhash_relpath(std::string(600, 'a'), 2, none).size(), 511u);
}

// makenice turns each disallowed character into '_', makenice2 also lets '%' and '-' through, and
// nice_fname drops such characters instead, giving "attach" when nothing is left. The first two
// change their argument, so each gets its own copy.
TEST(Cleaners, FileNameCleaners) {
    struct Case {
        const char *in, *nice, *nice2, *fname;
    } cases[] = {
        {"<a.b@c>", "_a_b@c_", "_a_b@c_", "a.bc"},
        {"x%y-z", "x_y_z", "x%y-z", "xy-z"},
        {"../../etc/passwd", "______etc_passwd", "______etc_passwd", "....etcpasswd"},
        {"", "", "", "attach"},
        {"\xe9t\xe9.pdf", "_t__pdf", "_t__pdf", "t.pdf"},
        {"???", "___", "___", "attach"},
    };
    for (const Case& c : cases) {
        std::string a = c.in, b = c.in;
        EXPECT_EQ(makenice(a), c.nice) << c.in;
        EXPECT_EQ(makenice2(b), c.nice2) << c.in;
        EXPECT_EQ(nice_fname(c.in), c.fname) << c.in;
    }
}
