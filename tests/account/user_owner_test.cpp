// One directory, one owner: names that the directory naming folds together
// never share mail, and stored user variables cannot forge other keys.
#include "account/account_fixture.h"
#include "quillpad/account/user_owner.h"
#include "quillpad/template/vars.h"

using namespace acct_test;

class Owner : public WorkArea {
protected:
    void SetUp() override {
        WorkArea::SetUp();
        ini_set(I_HASH_METHOD, "1");  // "." becomes "_": jo.x and jo_x share a directory
        udir = UserDirState{};
    }
    // The user data of an old directory: slot 0 names its account.
    void store_old_user(const std::string& user, const std::string& host) {
        udir.current_login = user + "@" + host;
        xu.xuser = udir.current_login;
        xu.xpop_name[0] = host;
        xu.xpop_user[0] = user;
        xu.xpop_pass[0] = "pw";
        xu.xfld_name[0] = "New Mail";
        xu.nxfld = 1;
        store_user();
    }
    bool may_use(const std::string& login) {
        user_lock_reset();
        user_data_reset();
        udir.current_login = login;
        xu.xuser = login;
        EXPECT_EQ(user_getinfo(1, 0), 1) << qlog.etext;
        return owner_matches(login);
    }
};

TEST_F(Owner, NamesThatShareADirectoryAreTold) {
    ASSERT_EQ(user_dir("jo.x@pop.example"), user_dir("jo_x@pop.example"));
    struct {
        const char* why;
        bool old_directory;      // made before owners were recorded (slot 0 only)
        const char* signer;
        bool allowed;
    } cases[] = {
        {"the recorded owner", false, "jo_x@pop.example", true},
        {"another name, same directory", false, "jo.x@pop.example", false},
        {"the owner of an old directory, by slot 0", true, "jo_x@pop.example", true},
        {"another name in an old directory: not whoever comes first", true, "jo.x@pop.example", false},
    };
    for (auto& c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        store_old_user("jo_x", "pop.example");
        if (!c.old_directory) {
            ASSERT_EQ(owner_record("jo_x@pop.example"), 1);
        }
        EXPECT_EQ(may_use(c.signer), c.allowed) << c.why;
        // A refused name never becomes the owner.
        if (!c.allowed) {
            EXPECT_FALSE(may_use("jo.x@pop.example")) << c.why;
        }
    }
}

TEST_F(Owner, RecordedOnceAndPrivate) {
    udir.current_login = "jo.x@pop.example";
    std::filesystem::create_directories(user_dir("jo.x@pop.example"));
    EXPECT_EQ(owner_recorded(), "");  // a new directory: whoever signs in successfully
    ASSERT_EQ(owner_record("jo.x@pop.example"), 1);
    ASSERT_EQ(owner_record("jo_x@pop.example"), 1);  // the first owner stays
    EXPECT_EQ(owner_recorded(), "jo.x@pop.example");
    EXPECT_EQ(mode_of(user_dir("jo.x@pop.example") + "/" + OWNER_FILE), 0600);
    EXPECT_TRUE(owner_matches("jo.x@pop.example"));
    EXPECT_FALSE(owner_matches("jo_x@pop.example"));
}

// A login under the current POP host name uses the directory made under the
// old one: the owner is the same.
TEST_F(Owner, RenamedPopHostKeepsTheOwner) {
    ini_set(I_POPHOST, "new.example");
    ini_set(I_ORIGINAL_POPHOST, "old.example");
    udir.current_login = "jo@old.example";
    std::filesystem::create_directories(user_dir("jo@old.example"));
    ASSERT_EQ(owner_record("jo@old.example"), 1);
    EXPECT_TRUE(owner_matches("jo@new.example"));
    EXPECT_FALSE(owner_matches("jo@other.example"));
}

class UserVars : public WorkArea {};

// A form field named with the user prefix is stored as "name value": neither
// its name nor its value can add, drop or override another line.
TEST_F(UserVars, NoStoredLineCanBeForged) {
    struct {
        const char* name;
        const char* value;
        bool stored;
    } cases[] = {
        {"u_colour", "blue", true},
        {"u_x\nhas_checksum", "0", false},
        {"u_x\npophost", "0 evil.example\tmallory\t00\t0\t\t110", false},
        {"u_x disk_quota", "999999", false},
        {"u_x\rsw", "1", false},
        {"u_a=b", "1", false},
        {"u_", "empty name", false},
        {"u_y", "v\ndisk_quota 999999", true},
        {"u_z", "v\r\npophost 0 evil.example\tmallory\t00\t0\t\t110\nsw 1", true},
    };
    for (auto& c : cases) {
        reset_account_state();
        var_clear();
        fill_user();
        xu.xdiskquota = 100;
        store_user();
        form_store(c.name, c.value);
        ASSERT_EQ(read_user(), 1) << qlog.etext;  // takes the prefixed fields of the form
        store_user();
        cgi_reset_for_tests();
        var_clear();

        ASSERT_EQ(read_user(), 1) << c.name << ": the checksum still holds\n" << read_file(data());
        EXPECT_EQ(xu.xdiskquota, 100) << c.name;
        EXPECT_EQ(xu.xpop_name[0], "pop.example.org") << c.name;
        EXPECT_EQ(xu.xpop_user[0], "alice") << c.name;
        EXPECT_EQ(xu.g_xsw, 0) << c.name;
        const std::string text = "\n" + read_file(data());
        for (const char* forged : {"\nhas_checksum 0", "\ndisk_quota 999999", "\npophost 0 evil", "\nsw ",
                                   "\nu_x", "\nu_a", "\nu_ "})
            EXPECT_EQ(text.find(forged), std::string::npos) << c.name << " wrote " << forged << text;
        if (c.stored) {
            EXPECT_EQ(std::string(var_find(c.name)).substr(0, 1), std::string(c.value).substr(0, 1)) << c.name;
        }
    }
}
