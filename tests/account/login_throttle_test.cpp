// The failed-login counters file: counting, forgetting, its bound, damaged
// contents, and the delay that grows with the failures.
#include "quillpad/account/login_throttle.h"

#include "account/account_fixture.h"

namespace {

class Throttle : public acct_test::WorkArea {};

// throttle_failed records a failure for a key at a time and returns the key's count.
// throttle_failures only reads it. Failures older than THROTTLE_WINDOW_SECS drop out, so the next
// failure counts as 1 again. throttle_clear forgets one key and leaves the others.
TEST_F(Throttle, CountsPerKeyWithinTheWindowAndForgetsOnSuccess) {
    const time_t t = 1700000000;
    EXPECT_EQ(throttle_failures("u:alice@pop", t), 0);
    EXPECT_EQ(throttle_failed("u:alice@pop", t), 1);
    EXPECT_EQ(throttle_failed("u:alice@pop", t + 5), 2);
    EXPECT_EQ(throttle_failed("a:10.0.0.1", t + 5), 1);  // another key counts apart
    EXPECT_EQ(throttle_failures("u:alice@pop", t + 6), 2);
    // Failures older than the window count no more.
    EXPECT_EQ(throttle_failures("u:alice@pop", t + 5 + THROTTLE_WINDOW_SECS + 1), 0);
    EXPECT_EQ(throttle_failed("u:alice@pop", t + 5 + THROTTLE_WINDOW_SECS + 1), 1);
    throttle_clear("u:alice@pop");
    EXPECT_EQ(throttle_failures("u:alice@pop", t + 7), 0);
    EXPECT_EQ(throttle_failures("a:10.0.0.1", t + 7), 1);

    // One file of the work area's own, private, keeping no name in clear.
    const std::string file = root + "/login_fail.dat";
    ASSERT_EQ(throttle_file(), file);
    EXPECT_EQ(acct_test::mode_of(file), 0600);
    EXPECT_EQ(acct_test::read_file(file).find("alice"), std::string::npos);
    EXPECT_EQ(acct_test::read_file(file).find("10.0.0.1"), std::string::npos);
}

TEST_F(Throttle, TheFileStaysBoundedAndKeepsTheNewest) {
    const time_t t = 1700000000;
    // THROTTLE_MAX_ENTRIES + 50 keys fail once each at rising times. The file keeps
    // THROTTLE_MAX_ENTRIES lines: "a:0" is gone and the newest key is still counted.
    for (int i = 0; i < THROTTLE_MAX_ENTRIES + 50; i++) throttle_failed("a:" + std::to_string(i), t + i);
    const std::string text = acct_test::read_file(throttle_file());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), THROTTLE_MAX_ENTRIES);
    EXPECT_EQ(throttle_failures("a:0", t + THROTTLE_MAX_ENTRIES + 50), 0);  // the oldest went
    EXPECT_EQ(throttle_failures("a:" + std::to_string(THROTTLE_MAX_ENTRIES + 49), t + THROTTLE_MAX_ENTRIES + 50), 1);
}

TEST_F(Throttle, DamagedLinesAreSkipped) {
    // A bare word, an empty line, a non-hex key, a negative count and a 5000-character line are
    // all passed over, and the new key starts at 1.
    acct_test::write_file(throttle_file(),
                          "garbage\n\nzzzz 1 2\n0000000000000001 -5 9\n" + std::string(5000, 'x') + "\n");
    EXPECT_EQ(throttle_failed("u:bob@pop", 100), 1);
    EXPECT_EQ(throttle_failures("u:bob@pop", 101), 1);
}

// For 0 or 1 failures the delay is 0. From 2 failures on it is step times 2 to the power of
// failures − 2: with step 1, 2 gives 1, 4 gives 4 and 6 gives 16; with step 3, 2 gives 3. At 7
// failures and beyond the delay is THROTTLE_MAX_DELAY. A step of 0 or less gives 0.
TEST(ThrottleDelay, GrowsFromTheSecondFailureUpToTheCap) {
    struct Case { int failures, step, seconds; } cases[] = {
        {0, 1, 0}, {1, 1, 0}, {2, 1, 1}, {3, 1, 2}, {4, 1, 4}, {6, 1, 16}, {7, 1, THROTTLE_MAX_DELAY},
        {1000000, 1, THROTTLE_MAX_DELAY}, {2, 3, 3}, {5, 0, 0}, {5, -2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(throttle_delay(c.failures, c.step), c.seconds) << c.failures << " " << c.step;
}

}  // namespace
