/*
 * Damages or removes the user.dat that SetUp writes, then checks how read_user and user_getinfo
 * recover. A cut file either gives way to the newest temporary copy, or is moved to user.lost with
 * an error, or, on a read with folders on disk, is replaced by settings from default.dat. New
 * users get default.dat with the user name filled in, unless new accounts are switched off.
 * Without a login, missing data is an error and no directory is made.
 */
#include "account/account_fixture.h"

using namespace acct_test;

// Reading a damaged or missing "user.dat": retries, the temporary-file
// fallback, "user.lost", and new settings from "default.dat".
class UserDataRecovery : public WorkArea {
protected:
    std::string good_text;  // a complete file with real name "Good"
    // Every test starts from a complete stored file for the fixture's user, kept as good_text so
    // it can be cut or copied.
    void SetUp() override {
        WorkArea::SetUp();
        fill_user();
        xu.xreal_name = "Good";
        store_user();
        good_text = read_file(data());
    }
    // Searching from size - 2 skips the final newline, so end is the newline before the last line.
    // Three more characters are then cut off. For "a\nbcdef\nchecksum 2\n", end is 7 and the
    // result is "a\nbc".
    static std::string cut_mid_line(const std::string& text) {
        // Cut inside the last-but-one line, as a crash while writing would.
        size_t end = text.rfind('\n', text.size() - 2);
        return text.substr(0, end - 3);
    }
};

// The temporary copy with the old time stamp and a wrong line count loses to the newest complete
// one, and xu.read_file records which file was read.
TEST_F(UserDataRecovery, TruncatedFileFallsBackToNewestTemporaryFile) {
    write_file(data(), cut_mid_line(good_text));
    std::string stale = dir() + "/user_1.tmp";
    write_file(stale, "has_checksum -1\nreal_name Old\nchecksum 9\n");  // incomplete and older
    // Both times set to second 1000 make the incomplete copy the older one, whichever of the two
    // files is written first.
    struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, stale.c_str(), old_times, 0);
    std::string tmp = dir() + "/user_99999.tmp";
    write_file(tmp, good_text);
    ASSERT_EQ(read_user(), 1) << qlog.etext;
    EXPECT_EQ(xu.xreal_name, "Good");
    EXPECT_EQ(xu.read_file, tmp);
    // The next write replaces the temporary file by a good "user.dat".
    g.ui_changed = true;
    user_write();
    EXPECT_FALSE(exists(tmp));
    EXPECT_EQ(read_file(data()).find("real_name Good"), read_file(data()).find("real_name Good"));
    EXPECT_NE(read_file(data()).find("real_name Good"), std::string::npos);
}

// With read_user(0) and no temporary copy, the read fails with "User settings lost". The damaged
// file is moved to user.lost and no write is left pending.
TEST_F(UserDataRecovery, TruncatedFileWithoutTemporaryIsSetAsideAsLost) {
    write_file(data(), cut_mid_line(good_text));
    EXPECT_EQ(read_user(0), 0);
    EXPECT_NE(qlog.etext.find("User settings lost"), std::string::npos);
    EXPECT_FALSE(exists(data()));
    std::string lost = read_file(dir() + "/user.lost");
    EXPECT_EQ(lost.substr(lost.size() - 16), "has_checksum 00\n");
    EXPECT_FALSE(g.ui_changed);
}

// read_user(1) on a damaged file, with folder directories 0 to 4 on disk, reports "User settings
// corrupt" and builds new settings from default.dat. Slot 0 takes its name from default.dat, slots
// 1 and 2 get the fixed names, and slots 3 and 4 get "folder" plus the slot number plus one.
TEST_F(UserDataRecovery, LoginOfUserWithInboxMakesNewSettingsKeepingFolders) {
    std::filesystem::create_directories(dir() + "/0");
    std::filesystem::create_directories(dir() + "/1");
    std::filesystem::create_directories(dir() + "/2");
    std::filesystem::create_directories(dir() + "/3");
    std::filesystem::create_directories(dir() + "/4");
    for (int n : {0, 1, 2, 3, 4}) write_file(dir() + "/" + std::to_string(n) + "/index.dat", "");
    // %%user%% and $(user) in default.dat both become the login's part before the at sign, alice
    // here.
    write_file(root + "/default.dat", "real_name Dear %%user%%\ndflt_reply $(user)@example.org\nfolder 0 Inbox\n");
    write_file(data(), cut_mid_line(good_text));
    ASSERT_EQ(read_user(1), 1) << qlog.etext;
    EXPECT_NE(qlog.etext.find("User settings corrupt"), std::string::npos);
    EXPECT_TRUE(xu.is_new);
    EXPECT_EQ(xu.xreal_name, "Dear alice");
    EXPECT_EQ(xu.xdflt_reply, "alice@example.org");
    EXPECT_EQ(xu.xfld_name[0], "Inbox");
    EXPECT_EQ(xu.xfld_name[1], "Trash Can");
    EXPECT_EQ(xu.xfld_name[2], "Copies to self");
    EXPECT_EQ(xu.xfld_name[3], "folder 4");
    EXPECT_EQ(xu.xfld_name[4], "folder 5");
    EXPECT_TRUE(exists(dir() + "/user.lost"));
}

// For an unknown login, user_getinfo(1, 1) reads default.dat and switches v_inline and xautoadd
// on. Once I_NO_NEW_USERS is true, the same call for another new login returns 0 with an error.
TEST_F(UserDataRecovery, NewUserFromDefaultsOrRefused) {
    const std::string other = "newbie@pop.example.org";
    write_file(root + "/default.dat", "sig Hello %%user%%\n");
    xu.xuser = other;
    ASSERT_EQ(user_getinfo(1, 1), 1);
    EXPECT_EQ(xu.xsig, "Hello newbie");
    EXPECT_EQ(xu.v_inline, 1);
    EXPECT_EQ(xu.xautoadd, 1);

    reset_account_state();
    ini_set(I_NO_NEW_USERS, "true");
    xu.xuser = "other@pop.example.org";
    EXPECT_EQ(user_getinfo(1, 1), 0);
    EXPECT_NE(qlog.etext.find("new account creation has been disabled"), std::string::npos);
}

// user_getinfo(0, 0) makes no new settings for an existing directory whose data is gone; it
// reports the loss instead.
TEST_F(UserDataRecovery, MissingUserDataWithoutLoginIsAnError) {
    // A user whose directory is there but whose data is gone.
    xu.xuser = "nobody@pop.example.org";
    std::filesystem::create_directories(user_dir(xu.xuser));
    EXPECT_EQ(user_getinfo(0, 0), 0);
    EXPECT_NE(qlog.etext.find("User settings lost"), std::string::npos);
}

// Without a login, neither the user's directory nor its parent may be created, so an unknown name
// leaves nothing on disk.
TEST_F(UserDataRecovery, NoDirectoryIsMadeWithoutALogin) {
    xu.xuser = "stranger@pop.example.org";
    const std::string dir = user_dir(xu.xuser);
    EXPECT_EQ(user_getinfo(0, 0), 0);
    EXPECT_NE(qlog.etext.find("Not currently logged in"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir).parent_path()));
}
