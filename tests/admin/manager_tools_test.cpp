// The manager's tools on their own: setting one key in a user.dat text, the
// state file, the walk over user directories, and the answer delay of
// wrong passwords.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "quillpad/account/login_throttle.h"
#include "quillpad/admin/admin.h"
#include "quillpad/admin/manager_access.h"
#include "quillpad/admin/user_text.h"

namespace {

// One row of the update_user_text table: the input text, key and value, the add and blank_only
// flags, the expected text, and the expected counts of changed and appended lines.
struct UpdateCase {
    const char* what;
    const char* text;
    const char* key;
    const char* value;
    bool add, blank_only;
    const char* expected;
    int modified, added;
};

// Only whole keys match, so "max_sends_day" is not "max_sends". An empty value deletes the line.
// blank_only fills only blank or missing keys. Every copy of a key is changed, and a missing final
// line end is added. When "has_checksum -1" is present, the "checksum" number rises by one for an
// added line (3 to 4) and falls by one for a dropped line (4 to 3).
TEST(UpdateUserText, SetsOnlyWholeKeysAndKeepsEveryOtherLine) {
    const UpdateCase cases[] = {
        {"replaces the value", "a 1\nmax_sends 10\nz 2\n", "max_sends", "50", false, false, "a 1\nmax_sends 50\nz 2\n", 1, 0},
        {"a longer key is another key", "max_sends_day 3\n", "max_sends", "50", false, false, "max_sends_day 3\n", 0, 0},
        {"absent, not added", "a 1\n", "max_sends", "50", false, false, "a 1\n", 0, 0},
        {"absent, added", "a 1\n", "max_sends", "50", true, false, "a 1\nmax_sends 50\n", 0, 1},
        {"empty value drops the line", "dflt_reply x@y\nb 2\n", "dflt_reply", "", false, false, "b 2\n", 1, 0},
        {"blank only keeps a value", "k v\n", "k", "n", false, true, "k v\n", 0, 0},
        {"blank only fills a blank", "k \nq 1\n", "k", "n", false, true, "k n\nq 1\n", 1, 0},
        {"blank only adds a missing key", "q 1\n", "k", "n", false, true, "q 1\nk n\n", 0, 1},
        {"every copy of the key", "k 1\nk 2\n", "k", "3", false, false, "k 3\nk 3\n", 2, 0},
        {"no final line end", "a 1\nk 2", "k", "3", false, false, "a 1\nk 3\n", 1, 0},
        {"the stored count follows an added line", "has_checksum -1\na 1\nchecksum 3\n", "k", "v", true, false,
         "has_checksum -1\na 1\nchecksum 4\nk v\n", 0, 1},
        {"and a dropped one", "has_checksum -1\nk 1\na 1\nchecksum 4\n", "k", "", false, false,
         "has_checksum -1\na 1\nchecksum 3\n", 1, 0},
    };
    for (const UpdateCase& c : cases) {
        // A fresh UserUpdate for each case, so counts from one case do not carry into the next.
        UserUpdate u;
        EXPECT_EQ(update_user_text(c.text, c.key, c.value, c.add, c.blank_only, u), c.expected) << c.what;
        EXPECT_EQ(u.modified, c.modified) << c.what;
        EXPECT_EQ(u.added, c.added) << c.what;
    }
}

TEST(UpdateUserText, RefusesKeysAndValuesThatWouldAddLines) {
    // Refused keys are empty ones, keys with whitespace or a line break, and the two checksum
    // keys. Refused values are those with a line break, a carriage return or a NUL byte, or over
    // 500 bytes. Any of these could add a line such as "admin 1". The empty value is accepted
    // because it means delete.
    for (const char* key : {"", "two words", "tab\tkey", "line\nkey", "checksum", "has_checksum"})
        EXPECT_FALSE(user_key_ok(key)) << key;
    EXPECT_TRUE(user_key_ok("max_sends"));
    for (std::string v : {std::string("1\nadmin 1"), std::string("1\r"), std::string("a\0b", 3), std::string(501, 'x')})
        EXPECT_FALSE(user_value_ok(v));
    EXPECT_TRUE(user_value_ok(""));
}

// The wait in milliseconds after n wrong manager passwords. It is at least 500 and never falls as
// n grows. It is larger at 4 failures than at 1, and even a huge count stays within
// THROTTLE_MAX_DELAY seconds.
TEST(ManagerDelay, AtLeastHalfASecondGrowingWithFailures) {
    int before = 0;
    for (int n = 1; n <= 8; n++) {
        int ms = manager_fail_delay_ms(n);
        EXPECT_GE(ms, 500) << n;
        EXPECT_GE(ms, before) << n;
        before = ms;
    }
    EXPECT_GT(manager_fail_delay_ms(4), manager_fail_delay_ms(1));
    EXPECT_LE(manager_fail_delay_ms(1000000), THROTTLE_MAX_DELAY * 1000);
}

class ManagerFiles : public acct_test::WorkArea {
protected:
    // Besides WorkArea's setup, every test starts from a default ManagerState.
    void SetUp() override {
        WorkArea::SetUp();
        mgr = ManagerState{};
    }
    // Creates a user's directory for the current hash method, holding a one-line user.dat, and
    // returns the directory path.
    std::string make_user(const std::string& name) {
        std::string d = user_dir(name);
        create_dir(d + "/");
        lib_mkdir(d);
        acct_test::write_file(d + "/user.dat", "a 1\n");
        return d;
    }
};

TEST_F(ManagerFiles, StateFileRoundTripsAndStaysOneLinePerKey) {
    // A missing state file still reads as success and leaves the defaults, such as uwild "*".
    ASSERT_EQ(manager_read(), 1);  // missing: the defaults
    EXPECT_EQ(mgr.uwild, "*");
    mgr.last_purge = 123;
    mgr.tcode = 99;
    mgr.uadd = true;
    mgr.ukill_days = 40;
    mgr.uset = "max_sends";
    // The line break is turned into a space when written, so the value cannot start a "last_purge"
    // line of its own.
    mgr.uval = "5\nlast_purge 0";  // a value never becomes a key of its own
    ASSERT_EQ(manager_write(), 1);
    // The state file is written with mode 0600.
    EXPECT_EQ(acct_test::mode_of(manager_file()), 0600);
    mgr = ManagerState{};
    ASSERT_EQ(manager_read(), 1);
    EXPECT_EQ(mgr.last_purge, 123);
    EXPECT_EQ(mgr.tcode, 99);
    EXPECT_TRUE(mgr.uadd);
    EXPECT_FALSE(mgr.ub_only);
    EXPECT_EQ(mgr.ukill_days, 40);
    EXPECT_EQ(mgr.uset, "max_sends");
    EXPECT_EQ(mgr.uval, "5 last_purge 0");

    // Unknown keys and an over-long line's rest are not read as settings.
    acct_test::write_file(manager_file(), "junk 1\nuval " + std::string(3000, 'x') + " tcode 5\ntcode 7\n");
    ASSERT_EQ(manager_read(), 1);
    EXPECT_EQ(mgr.tcode, 7);
}

TEST_F(ManagerFiles, PasswordFromTheSettingOrItsFile) {
    ini_set(I_TEMPLATES, (root + "/").c_str());
    // A setting that starts with "@" names a file in the templates directory ("@mgrpw" reads
    // mgrpw.dat), and the password is that file's first line. When there is no such file, the
    // setting's own text is used.
    struct Case { const char* setting; const char* file; const char* expected; } cases[] = {
        {"plain", nullptr, "plain"},
        {"@mgrpw", "from the file\nsecond line\n", "from the file"},
        {"@missing", nullptr, "@missing"},  // no file: the setting's own text
    };
    for (const Case& c : cases) {
        ini_set(I_MANAGER_PASSWORD, c.setting);
        if (c.file) acct_test::write_file(root + "/mgrpw.dat", c.file);
        EXPECT_EQ(manager_password(), c.expected) << c.setting;
    }
}

TEST_F(ManagerFiles, WalkFindsMatchingUsersUnderBothNamings) {
    // Runs once per hash method, so user_walk must find users under both the "n_" and "u_"
    // layouts. The pattern "an*" matches ann and andy but not bob. The walk returns its count and
    // visits in no fixed order, hence the sorting. The users are deleted so the second pass starts
    // empty.
    for (const char* method : {"nhash", "1"}) {
        ini_set(I_HASH_METHOD, method);
        // Clearing udir makes the new method take effect.
        udir = UserDirState{};
        const std::vector<std::string> names = {"ann@pop.test", "andy@pop.test", "bob@pop.test"};
        std::vector<std::string> dirs;
        for (const std::string& n : names) dirs.push_back(make_user(n));
        std::vector<std::string> seen;
        int n = user_walk("an*", [&](const std::string& d) { seen.push_back(d); });
        std::sort(seen.begin(), seen.end());
        std::vector<std::string> want = {dirs[0], dirs[1]};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(n, 2) << method;
        EXPECT_EQ(seen, want) << method;
        EXPECT_EQ(user_walk("*", [](const std::string&) {}), 3) << method;
        for (const std::string& d : dirs) user_delete(d);
    }
}

// A work range sends names from "m" up to "zzzz" to another root, and user_walk must visit that
// root as well as the work area. The ASSERT confirms that zed really landed under the range's
// root.
TEST_F(ManagerFiles, WalkAlsoCoversTheWorkRangesOfNames) {
    const std::string other = root + "/range_m_z/";
    ini.work.push_back({"m", "zzzz", other});
    std::string ann = make_user("ann@pop.test");
    std::string zed = make_user("zed@pop.test");
    ASSERT_EQ(zed.rfind(other, 0), 0u);
    std::vector<std::string> seen;
    EXPECT_EQ(user_walk("*", [&](const std::string& d) { seen.push_back(d); }), 2);
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> want = {ann, zed};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want);
    // Removes the range so it does not reach later tests.
    ini.work.clear();
}

TEST_F(ManagerFiles, NamesFromListsNeverLeaveTheWorkArea) {
    // Names that are empty, start with a dot, or contain a slash, a backslash or ".." give an
    // empty path. Any other name gives the same directory as user_dir.
    for (const char* name : {"", ".hidden", "../etc", "a/b", "a\\b", "x..y"}) EXPECT_EQ(user_dir_of_name(name), "") << name;
    EXPECT_EQ(user_dir_of_name("ann@pop.test"), user_dir("ann@pop.test"));
}

TEST_F(ManagerFiles, DeletingRemovesTheUserAndNothingBeside) {
    std::string gone = make_user("ann@pop.test");
    std::string kept = make_user("bob@pop.test");
    lib_mkdir(gone + "/0");
    acct_test::write_file(gone + "/0/m_1.dat", "x");
    acct_test::write_file(gone + "/0/index.dat", "x");
    // A link inside is removed, never followed.
    ASSERT_EQ(symlink(kept.c_str(), (gone + "/link").c_str()), 0);
    EXPECT_EQ(user_delete(gone), 1);
    EXPECT_FALSE(acct_test::exists(gone));
    EXPECT_TRUE(acct_test::exists(kept + "/user.dat"));
}

}  // namespace
