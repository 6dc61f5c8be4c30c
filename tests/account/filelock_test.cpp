/*
 * Tests the lock manager with both methods, then the policy that maps a command and form fields to
 * a lock mode. mylock_get locks the file base_lock and writes a line with the process id and the
 * given data; mylock_free removes it only if it is still the lock this process made. mylock_clear
 * forgets the manager's record, so the next case starts with no holder. user_lock and user_release
 * wrap this per user and choose must-lock, try-only or read-only from the command, the form and
 * g.ui_changed.
 */
#include <cstring>
#include <optional>

#include "account/account_fixture.h"

using namespace acct_test;

// The lock manager on its own, for both methods.
class LockManager : public WorkArea, public ::testing::WithParamInterface<int> {
protected:
    std::string base;
    void SetUp() override {
        WorkArea::SetUp();
        std::filesystem::create_directories(root + "/u");
        base = root + "/u/user";
        // The id source is "site.one:8080", and the parameter picks the method: 0 is exclusive
        // create, 1 is links.
        mylock_init("site.one:8080", GetParam(), 0, nullptr, nullptr);
    }
    std::string lockp() const { return base + "_lock"; }
};

TEST_P(LockManager, GetHoldFreeLeavesNoFiles) {
    // The arguments are the base path, the data text, a wait of 0 seconds and a stale age of 300
    // seconds.
    ASSERT_EQ(mylock_get(base.c_str(), "list", 0, 300, 0), LOCK_GOT);
    EXPECT_EQ(mode_of(lockp()), 0600);
    std::string content = read_file(lockp());
    EXPECT_EQ(content, "PID=" + std::to_string(getpid()) + ", DATA=list\n");
    // A second get by the holder reports LOCK_HAVE and writes nothing.
    EXPECT_EQ(mylock_get(base.c_str(), "list", 0, 300, 0), LOCK_HAVE);  // no files touched
    EXPECT_EQ(mylock_have(base.c_str()), 1);
    EXPECT_EQ(mylock_free(base.c_str()), 1);
    EXPECT_TRUE(names_with(root + "/u", "user_").empty());
    EXPECT_EQ(mylock_have(base.c_str()), 0);
}

TEST_P(LockManager, IdIsPidAndCleanedLockId) {
    // The id is the pid joined to "site.one:8080" with the dot turned into "_" and the port
    // dropped.
    EXPECT_EQ(file_lock.id, std::to_string(getpid()) + "_site_one");
    // mylock_uid returns that id only for the link method. Exclusive create uses the fixed
    // "_lock".
    EXPECT_EQ(mylock_uid(), GetParam() ? file_lock.id : std::string("_lock"));
}

TEST_P(LockManager, FreshForeignLockIsBusyWithOneTryForWaitZero) {
    ForeignLock held(lockp(), "PID=1, DATA=other\n");
    int tries = 0;
    // A wait of 0 makes a single try, and a wait of 1 makes 11 tries in all.
    EXPECT_EQ(mylock_get(base.c_str(), "list", 0, 300, 0, &tries), LOCK_BUSY);
    EXPECT_EQ(tries, 1);
    // The foreign lock's content is left as it was.
    EXPECT_EQ(read_file(lockp()), "PID=1, DATA=other\n");
    EXPECT_EQ(mylock_get(base.c_str(), "list", 1, 300, 0, &tries), LOCK_BUSY);
    EXPECT_EQ(tries, 11);
    EXPECT_EQ(names_with(root + "/u", "user_"), std::vector<std::string>{"user_lock"});
}

TEST_P(LockManager, StaleLockIsTakenOverUnlessOldIsMinusOne) {
    write_file(lockp(), "PID=1, DATA=dead\n");
    // A stale age of -1 never takes a lock over, even one left by a dead holder.
    EXPECT_EQ(mylock_get(base.c_str(), "list", 0, -1, 0), LOCK_BUSY);
    sleep(2);  // status-change time now more than 1 second ago
    // A takeover replaces the content with this process's line.
    ASSERT_EQ(mylock_get(base.c_str(), "list", 0, 1, 0), LOCK_GOT);
    EXPECT_EQ(read_file(lockp()), "PID=" + std::to_string(getpid()) + ", DATA=list\n");
    mylock_free(base.c_str());
    EXPECT_TRUE(names_with(root + "/u", "user_").empty());
}

// A request killed outright (SIGKILL, or the machine's out-of-memory killer)
// cannot remove its lock. With exclusive create, on one machine, the lock is
// taken over at once; with links, where the holder may be on another machine,
// only by its age.
TEST_P(LockManager, LockOfAKilledProcess) {
    // want_excl and want_link hold the expected result for each method.
    struct Case {
        const char* what;
        bool held;
        const char* content;
        int old;
        int want_excl, want_link;
    };
    // The first and third cases differ only in the flock that ForeignLock holds: exclusive create
    // takes the unheld file over at once, links do not within 300 seconds. A new empty file stays
    // busy, but exclusive create takes it over once it is two seconds old.
    const Case cases[] = {
        {"killed holder", false, "PID=1, DATA=dead\n", 300, LOCK_GOT, LOCK_BUSY},
        {"killed holder, never taken over", false, "PID=1, DATA=dead\n", -1, LOCK_BUSY, LOCK_BUSY},
        {"live holder", true, "PID=1, DATA=other\n", 300, LOCK_BUSY, LOCK_BUSY},
        {"lock being made (no content yet)", false, "", 300, LOCK_BUSY, LOCK_BUSY},
        {"killed while making it (empty for seconds)", false, "", 300, LOCK_GOT, LOCK_BUSY},
    };
    for (const Case& c : cases) {
        // optional lets the flock be dropped at held.reset() before the file is unlinked.
        std::optional<ForeignLock> held;
        if (c.held) held.emplace(lockp(), c.content);
        else write_file(lockp(), c.content);
        if (strstr(c.what, "for seconds")) sleep(2);  // its status-change time well past
        int want = GetParam() ? c.want_link : c.want_excl;
        EXPECT_EQ(mylock_get(base.c_str(), "list", 0, c.old, 0), want) << c.what;
        if (want == LOCK_GOT) {
            EXPECT_EQ(read_file(lockp()), "PID=" + std::to_string(getpid()) + ", DATA=list\n") << c.what;
            mylock_free(base.c_str());
            // This clears the takeover's record, so the next case starts with no holder.
            mylock_clear();
            EXPECT_TRUE(names_with(root + "/u", "user_").empty()) << c.what;
        } else {
            EXPECT_EQ(read_file(lockp()), c.content) << c.what;
        }
        held.reset();
        unlink(lockp().c_str());
    }
}

TEST_P(LockManager, MissingDirectory) {
    std::string nodir = root + "/nowhere/user";
    // A base whose directory is missing gives LOCK_NO_DIR.
    EXPECT_EQ(mylock_get(nodir.c_str(), "list", 0, 300, 0), LOCK_NO_DIR);
}

TEST_P(LockManager, SignalReleaseIsIdempotentAndSparesANewHolder) {
    ASSERT_EQ(mylock_get(base.c_str(), "list", 0, 300, 0), LOCK_GOT);
    // The release used from signal handlers removes the lock at once. The second call finds
    // nothing left to remove.
    mylock_release_now();
    mylock_release_now();
    EXPECT_FALSE(exists(lockp()));
    // Someone else locks now; our later normal release must not remove it.
    write_file(lockp(), "PID=1, DATA=other\n");
    // After a release_now, a later free must not remove a lock another process made in the
    // meantime.
    mylock_free(base.c_str());
    mylock_clear();
    EXPECT_TRUE(exists(lockp()));
}

TEST_P(LockManager, SlowHolderDoesNotRemoveTheLockOfItsSuccessor) {
    ASSERT_EQ(mylock_get(base.c_str(), "list", 0, 300, 0), LOCK_GOT);
    // Our lock was judged stale and replaced by another process's lock.
    unlink(lockp().c_str());
    write_file(lockp(), "PID=1, DATA=other\n");
    // Free leaves alone a lock file that is no longer the one this process made.
    mylock_free(base.c_str());
    EXPECT_EQ(read_file(lockp()), "PID=1, DATA=other\n");
}

INSTANTIATE_TEST_SUITE_P(BothMethods, LockManager, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Link" : "ExclusiveCreate"; });

// Which commands must wait for the lock, may only try it, or run read-only.
class LockPolicy : public WorkArea {};

TEST_F(LockPolicy, ModeByCommandAndForm) {
    // Modes: m is must lock, r is read-only, t is try only.
    struct Case { const char* cmd; const char* field; bool changed; char mode; };
    const Case cases[] = {
        {"login", nullptr, false, 'm'},
        {"logout", nullptr, false, 'm'},
        {"loginframe", nullptr, false, 'm'},
        {"log", nullptr, false, 'm'},      // occurs inside "login,loginframe,logout"
        {"list", "must_lock", false, 'm'},
        {"list", "login", false, 'm'},
        {"list", nullptr, true, 'm'},      // data already changed
        {"purge", nullptr, false, 'r'},
        {"list", "read_only", false, 'r'},
        {"list", nullptr, false, 't'},
        {"item", nullptr, false, 't'},
    };
    // Each case resets the state and the login, since user_release alone does not clear the form
    // or the flags.
    for (const Case& c : cases) {
        reset_account_state();
        udir.current_login = login;
        if (c.field) form_put(c.field, "1");
        g.ui_changed = c.changed;
        EXPECT_EQ(user_lock(c.cmd), 1) << c.cmd;
        // The flags are read in this order, so must_lock wins if more than one is set.
        char mode = ulock.must_lock ? 'm' : ulock.read_only ? 'r' : ulock.try_only ? 't' : '?';
        EXPECT_EQ(mode, c.mode) << c.cmd << " " << (c.field ? c.field : "");
        // Every mode except read-only creates a lock file.
        EXPECT_EQ(exists(dir() + "/user_lock"), c.mode != 'r') << c.cmd;
        user_release();
        EXPECT_FALSE(exists(dir() + "/user_lock"));
    }
}

TEST_F(LockPolicy, BusyLockMustLockFailsTryLockFallsBackToReadOnly) {
    // The directory is created here because no user_lock call has made it yet.
    std::filesystem::create_directories(dir());
    ForeignLock held(dir() + "/user_lock", "PID=1, DATA=other\n");
    ini_set(I_LOCK_WAIT, "0");
    // "login" must lock: with a busy lock and a wait of 0 it fails and does not switch to
    // read-only.
    EXPECT_EQ(user_lock("login"), 0);
    EXPECT_FALSE(ulock.read_only);

    reset_account_state();
    udir.current_login = login;
    // "list" only tries: it returns 0 but sets read_only. A second call returns 1 without trying
    // again.
    EXPECT_EQ(user_lock("list"), 0);
    EXPECT_TRUE(ulock.read_only);
    EXPECT_EQ(user_lock("list"), 1);  // decided once: stays read-only

    reset_account_state();
    fill_user();
    // user_getinfo fails against the held lock and reports "Server busy" in the log text.
    EXPECT_EQ(user_getinfo(0, 0), 0);
    EXPECT_NE(qlog.etext.find("Server busy"), std::string::npos);
}

TEST_F(LockPolicy, NoLocksSetting) {
    ini_set(I_NO_LOCKS, "true");
    // With I_NO_LOCKS set, user_lock succeeds without creating a lock file.
    EXPECT_EQ(user_lock("login"), 1);
    EXPECT_FALSE(exists(dir() + "/user_lock"));
}

TEST_F(LockPolicy, ReleaseTwiceAndSignalReleaseAreSafe) {
    ASSERT_EQ(user_lock("login"), 1);
    EXPECT_TRUE(exists(dir() + "/user_lock"));
    // After the signal release has removed the file, further releases of either kind must do
    // nothing harmful.
    user_release_signal();
    EXPECT_FALSE(exists(dir() + "/user_lock"));
    user_release();
    user_release();
    user_release_signal();
}

TEST_F(LockPolicy, NewUserDirectoryIsOwnerOnly) {
    ASSERT_EQ(user_lock("login"), 1);
    // The user's directory and its parent are made with mode 0700, and the lock file with 0600.
    EXPECT_EQ(mode_of(dir()), 0700);
    std::string parent = dir().substr(0, dir().rfind('/'));
    EXPECT_EQ(mode_of(parent), 0700);
    EXPECT_EQ(mode_of(dir() + "/user_lock"), 0600);
}
