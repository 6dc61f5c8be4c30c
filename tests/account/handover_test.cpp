// The receiving side of a hand-over: which names it accepts, and that a
// file is used once, only while fresh and private, and never followed.
#include "quillpad/account/handover.h"

#include <sys/stat.h>
#include <utime.h>

#include "account/account_fixture.h"

namespace {

// encrypt_pass and decrypt_pass change the string in place with a key. Each case must come back
// unchanged, including control and high bytes, text longer than the key, and empty text.
TEST(HandoverScramble, RoundTripsEveryByteWithAnyKey) {
    struct Case { std::string text, key; } cases[] = {
        {"secret", "alice"}, {"p\xff\x01w", "\xff\xfe"}, {"longer than the key", "k"}, {"", "key"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        encrypt_pass(s, c.key);
        // Only non-empty text with a non-empty key has to change.
        if (!c.text.empty() && c.key != "") EXPECT_NE(s, c.text) << c.text;
        decrypt_pass(s, c.key);
        EXPECT_EQ(s, c.text);
    }
    std::string s = "ab";
    encrypt_pass(s, "\x01\x02");
    // A fixed expected output pins down the scramble itself, not only the round trip.
    EXPECT_EQ(s, "bd");
}

class Handover : public acct_test::WorkArea {
public:
    const std::string name = "pf_0123456789abcdef0123456789abcdef";
    std::string area() const { return root; }
    std::string file() const { return root + "/" + name + ".tmp"; }
    // put stores the text scrambled with "alice", adds a newline and sets the given mode.
    void put(const std::string& clear, mode_t mode = 0600) {
        std::string s = clear;
        encrypt_pass(s, "alice");
        acct_test::write_file(file(), s + "\n");
        chmod(file().c_str(), mode);
    }
};

TEST_F(Handover, NamesOutsideTheProgramsOwnAreRefused) {
    // Each bad name differs from the accepted one in a single way: empty, prefix only, a path in
    // front, a trailing slash, a backslash, a character outside the accepted set, another prefix,
    // or one character too many.
    const char* bad[] = {"", "pf_", "../pf_0123456789abcdef0123456789abcdef", "pf_0123456789abcdef0123456789abcde/",
                         "pf_0123456789abcdef0123456789abcd\\f", "pf_0123456789abcdef0123456789abcdeg",
                         "xx_0123456789abcdef0123456789abcdef", "pf_0123456789abcdef0123456789abcdef0"};
    for (const char* n : bad) EXPECT_FALSE(pass_file_name_ok(n)) << n;
    EXPECT_TRUE(pass_file_name_ok(name));
    put("pw");
    // The name is checked before anything is opened, so the valid file is neither read nor
    // removed.
    EXPECT_EQ(pass_file("../" + name.substr(0), "alice"), "");
    EXPECT_TRUE(acct_test::exists(file()));  // a refused name touches nothing
}

TEST_F(Handover, AFileServesOnceAndIsGone) {
    put("s3cret pass");
    // A read returns the unscrambled text without its newline and removes the file, so a second
    // read gets empty text.
    EXPECT_EQ(pass_file(name, "alice"), "s3cret pass");
    EXPECT_FALSE(acct_test::exists(file()));
    EXPECT_EQ(pass_file(name, "alice"), "");
}

TEST_F(Handover, OldSharedOrLinkedFilesAreRefusedAndRemoved) {
    struct Case { const char* what; void (*make)(Handover&); } cases[] = {
        {"older than the limit", [](Handover& t) {
             t.put("pw");
             // The modification time is set to five seconds past HANDOVER_MAX_AGE.
             struct utimbuf old{time(nullptr) - HANDOVER_MAX_AGE - 5, time(nullptr) - HANDOVER_MAX_AGE - 5};
             utime(t.file().c_str(), &old);
         }},
        {"readable by others", [](Handover& t) { t.put("pw", 0644); }},
        {"a link to another file", [](Handover& t) {
             acct_test::write_file(t.area() + "/target", "pw\n");
             ASSERT_EQ(symlink((t.area() + "/target").c_str(), t.file().c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        c.make(*this);
        // If the symlink could not be made, the checks below would test nothing, so the test
        // stops.
        if (HasFatalFailure()) return;
        EXPECT_EQ(pass_file(name, "alice"), "") << c.what;
        // Every refused file is removed too; for the link, the link itself is removed.
        EXPECT_FALSE(acct_test::exists(file())) << c.what;
    }
    EXPECT_TRUE(acct_test::exists(root + "/target"));  // the link's target is left alone
}

}  // namespace
