// Session rules that need no user data: token day seed, client-address
// comparison, password fingerprint and the random session secrets.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "quillpad/account/session_rules.h"
#include "quillpad/account/session_secret.h"

namespace {

TEST(LogoutOffset, ReadsHoursMinutesOrSeconds) {
    struct Case { const char* setting; long seconds; } cases[] = {
        {"", 0}, {"3:30", 3 * 3600 + 30 * 60}, {"0:05", 300}, {"7200", 7200}, {"junk", 0}, {"4:", 4 * 3600},
    };
    for (const auto& c : cases) EXPECT_EQ(logout_offset(c.setting), c.seconds) << c.setting;
}

TEST(TokenDaySeed, ChangesAtTheLogoutHour) {
    setenv("TZ", "UTC", 1);
    tzset();
    // 2024-03-10 03:59:59 UTC and one second later; day 69 of a leap year.
    time_t before = 1710043199, after = before + 1;
    EXPECT_EQ(token_day_seed(before, ""), token_day_seed(after, ""));  // no offset: same day
    EXPECT_EQ(token_day_seed(before, "4:00"), 68);   // still "yesterday" before 04:00
    EXPECT_EQ(token_day_seed(after, "4:00"), 69);    // the token lapses at 04:00
    EXPECT_EQ(token_day_seed(after, "14400"), 69);   // same offset as seconds
    // Last day of a leap year gives 365.
    EXPECT_EQ(token_day_seed(1735646399, ""), 365);  // 2024-12-31 11:59:59 UTC
}

TEST(IpCheck, ComparesTheFirstParts) {
    struct Case { const char* a; const char* b; int parts; int failed; } cases[] = {
        {"10.1.2.3", "10.1.2.99", 3, 0},    // differs only in the 4th part
        {"10.1.2.3", "10.1.2.99", 4, 4},
        {"10.1.2.3", "10.1.7.3", 3, 3},
        {"10.1.2.3", "11.1.2.3", 1, 1},
        {"10.1.2.3", "10.1.2.3", 4, 0},
        {"10.1.2.3", "10.1.23.3", 3, 3},    // a shorter part is a difference
        {"10.1.2", "10.1.2.7", 4, 3},       // one address ended early, within part 3
        {"1.2.3.4", "9.9.9.9", 0, 0},       // no parts compared
        {"", "10.1.2.3", 3, 1},             // no address is exempt for being short
        {"1.2.3.4", "1.2.3", 4, 3},         // ended early, within part 3
        // IPv6: bound by the /64 network, whatever the setting's part count.
        {"2001:db8:1:2::5", "2001:db8:1:2:abcd::9", 3, 0},
        {"2001:db8:1:2::5", "2001:db8:1:3::5", 3, 1},
        {"2001:db8:1:2::5", "2001:0db8:0001:0002:0:0:0:5", 4, 0},  // the same, written out
        {"::1", "::1", 3, 0},
        {"::1", "2001:db8::1", 3, 1},       // a short address binds like any other
        {"::1", "127.0.0.1", 3, 1},         // another family
        {"fe80::1%eth0", "fe80::2%eth1", 3, 0},
        {"::ffff:10.1.2.3", "10.1.2.99", 3, 0},  // mapped IPv4 compares as IPv4
        {"::ffff:10.1.2.3", "10.1.7.3", 3, 3},
        {"2001:db8::zz", "2001:db8::zz", 3, 1},  // not an address: never agrees
    };
    for (const auto& c : cases)
        EXPECT_EQ(ip_check_part(c.a, c.b, c.parts), c.failed) << c.a << " " << c.b << " " << c.parts;
}

TEST(PassEncrypt, TwentyBitFingerprint) {
    // h = (h*32 + c*i) mod 2^20, c as a signed character.
    auto ref = [](const char* s) {
        long h = 0;
        for (size_t i = 0; s[i]; i++) {
            h = (h * 32 + static_cast<signed char>(s[i]) * static_cast<long>(i)) % (1L << 20);
            if (h < 0) h += 1L << 20;
        }
        char b[16];
        snprintf(b, sizeof b, "%lx", h);
        return std::string(b);
    };
    EXPECT_EQ(pass_encrypt(""), "0");
    EXPECT_EQ(pass_encrypt("a"), "0");  // the first character is multiplied by 0
    EXPECT_EQ(pass_encrypt("ab"), "62");
    const char* samples[] = {"alicepw", "correct horse battery staple", "\xe9t\xe9", "x"};
    for (const char* s : samples) EXPECT_EQ(pass_encrypt(s), ref(s)) << s;
    // A long password stays within 20 bits.
    std::string longpw(300, 'z');
    EXPECT_LE(pass_encrypt(longpw).size(), 5u);
}

bool zeros_then_value(void* buf, unsigned len) {
    static int calls = 0;
    uint64_t v = (calls++ == 0) ? 0 : ~uint64_t{0};
    memcpy(buf, &v, len);
    return true;
}
bool no_random(void*, unsigned) { return false; }

TEST(SessionSecret, SixtyTwoBitsNeverZero) {
    session_secret_source(nullptr);
    std::set<int64_t> seen;
    int64_t orbits = 0;
    for (int i = 0; i < 64; i++) {
        int64_t v = 0;
        ASSERT_TRUE(session_secret(v));
        EXPECT_GT(v, 0);
        EXPECT_LT(v, SESSION_SECRET_LIMIT);
        orbits |= v;
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 64u);                       // no repeats
    EXPECT_EQ(orbits, SESSION_SECRET_LIMIT - 1);       // all 62 bits in use
}

TEST(SessionSecret, RedrawsZeroAndFailsWithoutSource) {
    session_secret_source(zeros_then_value);
    int64_t v = 0;
    ASSERT_TRUE(session_secret(v));
    EXPECT_EQ(v, SESSION_SECRET_LIMIT - 1);
    session_secret_source(no_random);
    EXPECT_FALSE(session_secret(v));
    session_secret_source(nullptr);
}

}  // namespace
