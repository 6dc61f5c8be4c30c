// What login, logout and the idle time-out do to the folders: the trash
// after a long absence, the inbox's unseen marks, the new-mail cache and the
// disk use.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "folder_ops_fixture.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/session_folder_hooks.h"
#include "quillpad/pop/fetch.h"

namespace {

class SessionHooksTest : public FolderOpsTest {
protected:
    long now = 0;
    void SetUp() override {
        FolderOpsTest::SetUp();
        ulock = UserLockState{};
        qlog.dodebug = true;
        qlog.pre_ini = false;
        now = static_cast<long>(time(nullptr));
        xu.xdiskuse = 1000000;  // room for what the tests remove
    }
    void TearDown() override {
        qlog.dodebug = false;
        FolderOpsTest::TearDown();
    }
    std::string log() { return read_file(root + "/test.log"); }
    std::vector<std::string> subjects_of(int n) {
        EXPECT_TRUE(fld_readxov(n));
        return subjects();
    }
    // A rewrite goes through a new file and a rename: the inode changes.
    ino_t inode(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Sets the `_remote` slot of every record of folder n.
    void set_remote(int n, const char* value) {
        ASSERT_TRUE(fld_readxov(n));
        for (IdxRec& r : fldst.mainidx.recs) r.set(H_REMOTE, value);
        ASSERT_TRUE(fld_write(n));
    }
};

TEST_F(SessionHooksTest, LoginEmptiesTheTrashOnlyAfterALongAbsence) {
    struct Case {
        const char* name;
        const char* on_exit;  // "empty_trash_on_exit"
        long idle;            // seconds since the last action; -1: never recorded
        bool read_only;
        bool emptied;
    } cases[] = {
        {"three hours away", "true", 3 * 3600, false, true},
        {"just over the limit", "true", LOGIN_TRASH_IDLE + 1, false, true},
        {"exactly the limit", "true", LOGIN_TRASH_IDLE, false, false},
        {"an hour away", "true", 3600, false, false},
        {"setting off", "", 3 * 3600, false, false},
        {"setting false", "false", 3 * 3600, false, false},
        // Settings rebuilt after they were lost carry no time: the trash stays.
        {"no recorded action", "true", -1, false, false},
        {"read-only request", "true", 3 * 3600, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> ids = seed(xu.xwaste, 2, "t");
        ini_set(I_EMPTY_TRASH_ON_EXIT, c.on_exit);
        xu.xlog_time = c.idle < 0 ? 0 : now - c.idle;
        ulock.read_only = c.read_only;
        EXPECT_EQ(login_empty_old_trash(now), c.emptied ? 1 : 0);
        ulock.read_only = false;
        EXPECT_EQ(count_in(xu.xwaste), c.emptied ? 0 : 2);
        EXPECT_EQ(exists(fld_msg_path(xu.xwaste, ids[0])), !c.emptied);
        if (c.emptied) {
            EXPECT_NE(log().find("Emptying trash as last action was " + std::to_string(c.idle / 3600) + " hours ago"),
                      std::string::npos);
        }
        // Leave an empty trash for the next case.
        ASSERT_TRUE(fld_readxov(xu.xwaste));
        for (int i = fldst.mainidx.num() - 1; i >= 0; i--) fld_delrec(i);
        fld_write(xu.xwaste);
    }
}

TEST_F(SessionHooksTest, LoginClearsUnseenMarksOfTheInbox) {
    seed(0, 3);
    ASSERT_TRUE(fld_readxov(0));
    fldst.mainidx.recs[0].set(H_FLAGS, "unseen,new,");
    fldst.mainidx.recs[2].set(H_FLAGS, "read,unseen,");
    ASSERT_TRUE(fld_write(0));
    seed(xu.xcopyfld, 1);  // another folder keeps its marks
    ASSERT_TRUE(fld_readxov(xu.xcopyfld));
    fldst.mainidx.recs[0].set(H_FLAGS, "unseen,");
    ASSERT_TRUE(fld_write(xu.xcopyfld));

    EXPECT_EQ(login_clear_inbox_unseen(), 1);
    ASSERT_TRUE(fld_readxov(0));
    std::vector<std::string> flags;
    for (const IdxRec& r : fldst.mainidx.recs) flags.push_back(r.str(H_FLAGS));
    EXPECT_EQ(flags, (std::vector<std::string>{"new,", "new,", "read,"}));
    EXPECT_NE(read_file(index_path(xu.xcopyfld)).find("unseen,"), std::string::npos);

    // Nothing left to clear: the index is not rewritten.
    const ino_t before = inode(index_path(0));
    ASSERT_NE(before, 0u);
    EXPECT_EQ(login_clear_inbox_unseen(), 0);
    EXPECT_EQ(inode(index_path(0)), before);
}

TEST_F(SessionHooksTest, LogoutCleansUpAsTheSiteSays) {
    struct Case {
        const char* on_exit;
        const char* diskuse;
        bool trash_emptied;
        bool recalculated;
    } cases[] = {
        {"", "", false, false},
        {"true", "", true, false},
        {"", "true", false, true},
        {"true", "true", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("empty_trash_on_exit=") + c.on_exit + " diskuse_on_logout=" + c.diskuse);
        ini_set(I_EMPTY_TRASH_ON_EXIT, c.on_exit);
        ini_set(I_DISKUSE_ON_LOGOUT, c.diskuse);
        xu.xpop_del[0] = 0;
        std::vector<int> cached = seed(0, 2, "c");  // copies of mail still on the server
        set_remote(0, "1");
        std::vector<int> kept = seed(0, 1, "k");  // deleted from the server: only here
        seed(xu.xwaste, 1, "t");
        xu.xdiskuse = 50 * 1024 * 1024;

        logout_folder_cleanup();

        EXPECT_EQ(subjects_of(0), std::vector<std::string>{"k0"});
        EXPECT_FALSE(exists(fld_msg_path(0, cached[0])));
        EXPECT_TRUE(exists(fld_msg_path(0, kept[0])));
        EXPECT_EQ(count_in(xu.xwaste), c.trash_emptied ? 0 : 1);
        // Recalculated from the few small messages left, or still near the
        // 50 MB it was (less the files removed).
        if (c.recalculated) {
            EXPECT_LT(xu.xdiskuse, 1024L * 1024);
        } else {
            EXPECT_GT(xu.xdiskuse, 1024L * 1024);
        }
        EXPECT_TRUE(g.ui_changed);

        // Start the next case with empty folders.
        for (int n : {0, xu.xwaste}) {
            ASSERT_TRUE(fld_readxov(n));
            for (int i = fldst.mainidx.num() - 1; i >= 0; i--) fld_delrec(i);
            fld_write(n);
        }
    }
}

TEST_F(SessionHooksTest, NoFolderWorkInReadOnlyMode) {
    ini_set(I_EMPTY_TRASH_ON_EXIT, "true");
    ini_set(I_DISKUSE_ON_LOGOUT, "true");
    seed(0, 2);
    set_remote(0, "1");
    seed(xu.xwaste, 1);
    const std::string inbox = read_file(index_path(0));
    ulock.read_only = true;
    logout_folder_cleanup();
    timeout_folder_cleanup();
    EXPECT_EQ(login_clear_inbox_unseen(), 0);
    EXPECT_EQ(read_file(index_path(0)), inbox);
    EXPECT_EQ(count_in(xu.xwaste), 1);
    EXPECT_EQ(xu.xdiskuse, 1000000);
}

TEST_F(SessionHooksTest, TimeOutDropsOnlyTheNewMailCache) {
    ini_set(I_EMPTY_TRASH_ON_EXIT, "true");
    seed(0, 2, "c");
    set_remote(0, "1");
    seed(xu.xwaste, 1);
    timeout_folder_cleanup();
    EXPECT_EQ(count_in(0), 0);
    EXPECT_EQ(count_in(xu.xwaste), 1);
}

}  // namespace

namespace {

// The list pages get their folder, pick lists, sort key, token and
// information message from the standard page variables.
TEST_F(FolderOpsTest, ListPagesCarryTheStandardFolderVariables) {
    xu.xuser = "alice@pop.example";
    xu.xfolder = 1;
    xu.xdstfld = 2;
    xu.sort_on = "-datetime";
    fetchst.info = "I5: Got 3, too many msgs, leaving rest on POP server";
    put_tpl("list", "fld=%%fld%% folder=%%folder%% sort=%%sort_on%% tok=%%utoken_v%% trash=%%is_trash%%\n"
                    "info=%%info_msg%%\n[%%fldlist%%]\n[%%dfldlist%%]\n");
    std::string out = page([] { fld_show(1); });
    fetchst = FetchState{};
    EXPECT_NE(out.find("fld=1 folder=Trash Can sort=-datetime tok=alice@pop.example_abc trash=true"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("info=I5: Got 3, too many msgs"), std::string::npos) << out;
    EXPECT_NE(out.find("<option selected value=\"1\">Trash Can"), std::string::npos) << out;
    EXPECT_NE(out.find("<option selected value=\"2\">Copies to self]"), std::string::npos) << out;
}

}  // namespace
