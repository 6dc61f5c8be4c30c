// Real processes against one user: many requests at once, and requests that
// die at the worst moments.
#include <signal.h>
#include <sys/wait.h>

#include "account/account_fixture.h"
#include "quillpad/account/userdata_hooks.h"

using namespace acct_test;

namespace {

// One request of a child: lock, read, add one to the counter, write, release.
bool one_request(const std::string& login) {
    // The child inherits the parent's globals through fork, so each request starts from reset
    // state, as a fresh process would.
    reset_account_state();
    g.gcmd = "list";
    // must_lock makes "list" wait for the lock instead of falling back to read-only, so every
    // round counts.
    form_put("must_lock", "1");
    xu.xuser = login;
    if (!user_getinfo(0, 0)) return false;
    ++xu.xnextid;
    g.ui_changed = true;
    user_write();
    // user_write clears g.ui_changed once the data is stored, so a flag still set means the write
    // did not happen.
    bool ok = !g.ui_changed;
    user_release();
    return ok;
}

// Waits for a child; true when it exited with status 0.
bool child_ok(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Counts the lines of a file and compares them with its "checksum" line.
bool checksum_holds(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream ss(text);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    // The last line must read "checksum N", where N counts all lines including that one. A file
    // torn between two writers would break this.
    return !lines.empty() && lines.back() == "checksum " + std::to_string(lines.size());
}

}  // namespace

class ManyProcesses : public WorkArea, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WorkArea::SetUp();
        // The parameter chooses the lock method: "false" is exclusive create, "true" is links.
        ini_set(I_NFS, GetParam());
        ini_set(I_LOCK_WAIT, "120");  // bounded: far above what 100 short requests need
        fill_user();
        store_user();
    }
};

TEST_P(ManyProcesses, CounterIsExactAndNothingIsLeftBehind) {
    constexpr int kProcs = 20, kRounds = 5;
    std::vector<pid_t> kids;
    // Every child blocks in read on this pipe until the parent closes the write end. Then each
    // read returns 0 at once.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    for (int i = 0; i < kProcs; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            // End of file (0) passes. Only a read error exits with 3.
            if (read(go[0], &c, 1) < 0) _exit(3);  // start all at once
            for (int r = 0; r < kRounds; ++r)
                if (!one_request(login)) _exit(1);
            _exit(0);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // releases every child together
    int failed = 0;
    for (pid_t pid : kids) failed += child_ok(pid) ? 0 : 1;
    EXPECT_EQ(failed, 0);

    std::string text = read_file(data());
    EXPECT_TRUE(checksum_holds(text));
    // No lock file or temporary file starting with user_ is left in the user's directory.
    EXPECT_TRUE(names_with(dir(), "user_").empty());
    reset_account_state();
    ASSERT_EQ(read_user(), 1);
    // 20 processes times 5 rounds gives 100. A lost update would leave fewer.
    EXPECT_EQ(xu.xnextid, kProcs * kRounds);
}

INSTANTIATE_TEST_SUITE_P(BothMethods, ManyProcesses, ::testing::Values("false", "true"),
                         [](const auto& info) { return std::string(info.param) == "true" ? "Link" : "ExclusiveCreate"; });

class Crash : public WorkArea, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WorkArea::SetUp();
        ini_set(I_NFS, GetParam());
        // A stale age of 1 second lets the parent take over a dead child's lock quickly.
        ini_set(I_LOCK_OLD, "1");
        ini_set(I_LOCK_WAIT, "10");
        fill_user();
        xu.xnextid = 5;
        store_user();
    }
    // Runs `body` in a child that reports readiness through a pipe and is then
    // killed with SIGKILL (or kills itself first).
    void run_and_kill(void (*body)(const std::string&, int), bool killed = true) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            body(login, ready[1]);
            _exit(0);
        }
        close(ready[1]);
        char c;
        // This returns when the child signals readiness, or with 0 when it has already died. The
        // status read below then shows how it ended.
        ssize_t n = read(ready[0], &c, 1);  // 0 when the child died first
        close(ready[0]);
        (void)n;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // killed says whether SIGKILL sent from here must be the cause of death.
        EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, killed);
    }
};

TEST_P(Crash, KilledWhileHoldingTheLock) {
    run_and_kill([](const std::string& who, int ready) {
        reset_account_state();
        g.gcmd = "login";
        xu.xuser = who;
        if (!user_getinfo(0, 0)) _exit(1);
        xu.xnextid = 6;
        g.ui_changed = true;
        user_write();
        if (write(ready, "x", 1) != 1) _exit(2);
        // The child keeps the lock after writing and waits to be killed, so its lock file stays
        // behind.
        pause();
    });
    EXPECT_TRUE(exists(dir() + "/user_lock"));
    reset_account_state();
    g.gcmd = "login";
    // The read needs the lock, so it succeeds only by taking over the stale one. It sees the 6 the
    // child wrote.
    ASSERT_EQ(read_user(), 1) << qlog.etext;  // takes the stale lock over
    EXPECT_EQ(xu.xnextid, 6);
    ++xu.xnextid;
    g.ui_changed = true;
    user_write();
    user_release();
    EXPECT_TRUE(names_with(dir(), "user_").empty());
}

TEST_P(Crash, KilledBetweenRemovingAndRenaming) {
    run_and_kill([](const std::string& who, int) {
        reset_account_state();
        g.gcmd = "login";
        xu.xuser = who;
        if (!user_getinfo(0, 0)) _exit(1);
        xu.xnextid = 8;
        g.ui_changed = true;
        // The hook runs inside user_write after the old data file is removed and before the
        // temporary file takes its place, so the child dies with no data file on disk.
        user_write_after_remove = [] { kill(getpid(), SIGKILL); };
        user_write();
        _exit(3);  // never reached
    });
    EXPECT_FALSE(exists(data()));
    // The link method leaves one more user_ file behind than exclusive create.
    EXPECT_EQ(names_with(dir(), "user_").size(), GetParam() == std::string("true") ? 3u : 2u);
    reset_account_state();
    g.gcmd = "login";
    // With no data file, the read recovers the child's finished temporary file and its value 8.
    ASSERT_EQ(read_user(), 1) << qlog.etext;  // the finished temporary file
    EXPECT_EQ(xu.xnextid, 8);
    g.ui_changed = true;
    user_write();
    user_release();
    EXPECT_TRUE(exists(data()));
    EXPECT_TRUE(names_with(dir(), "user_").empty());
    reset_account_state();
    ASSERT_EQ(read_user(), 1);
    // A fresh read after the rewrite shows that the recovered value reached the data file.
    EXPECT_EQ(xu.xnextid, 8);
}

TEST_P(Crash, TerminatedRequestReleasesItsLockFromTheSignalHandler) {
    // A long stale age means the lock file can disappear only through the handler's release, not
    // through a takeover.
    ini_set(I_LOCK_OLD, "300");
    run_and_kill([](const std::string& who, int) {
        // The handler releases and exits 0, so the child ends normally, and run_and_kill is called
        // with killed false.
        signal(SIGTERM, [](int) {
            user_release_signal();
            _exit(0);
        });
        reset_account_state();
        g.gcmd = "login";
        xu.xuser = who;
        if (!user_getinfo(0, 0)) _exit(1);
        raise(SIGTERM);
        _exit(2);
    }, false);
    EXPECT_FALSE(exists(dir() + "/user_lock"));
    EXPECT_TRUE(names_with(dir(), "user_").empty());
}

INSTANTIATE_TEST_SUITE_P(BothMethods, Crash, ::testing::Values("false", "true"),
                         [](const auto& info) { return std::string(info.param) == "true" ? "Link" : "ExclusiveCreate"; });
