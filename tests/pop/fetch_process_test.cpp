// Ten requests of one user at once while 500 messages wait: each one takes
// the user's lock as a request does, checks the inbox and writes back.
#include <sys/wait.h>

#include <set>

#include "pop/fetch_fixture.h"

using namespace fetch_test;

namespace {

// One request in a child process: lock, read the user, check, write, release.
bool one_request(const std::string& login, int port) {
    // A forked child starts with a copy of the parent's state, so whatever the parent's last
    // request left behind is cleared before this one begins.
    reset_request_state();
    ini_set(I_PORT, std::to_string(port).c_str());
    g.gcmd = "list";
    form_put("must_lock", "1");
    xu.xuser = login;
    udir.current_login = login;
    if (!user_getinfo(0, 0)) return false;
    int ok = fetch_account(0);
    user_write();
    // The write is counted as done only when the changed flag is clear again after user_write.
    bool written = !g.ui_changed;
    user_release();
    // The child succeeds only if the fetch returned 1 and the write went through. The caller turns
    // false into exit status 1.
    return ok == 1 && written;
}

class FetchProcesses : public FetchArea, public ::testing::WithParamInterface<int> {};

TEST_P(FetchProcesses, EachMessageIsFetchedExactlyOnce) {
    // The parameter is 1 to delete fetched mail from the server and 0 to keep it there; both runs
    // come from the instantiation at the end.
    const int del = GetParam();
    constexpr int kMessages = 500, kProcs = 10;
    FakePopProcess fake("{\"seed\": 500}");
    ASSERT_GT(fake.port(), 0);
    ini_set(I_LOCK_WAIT, "120");
    ini_set(I_MCACHE_KBYTES, "-1");
    // In the wire test, a limit of 10 sends "top" commands in groups of ten. Here 100 means the
    // 500 messages go out in five groups.
    ini_set(I_STREAM_MAX, "100");
    xu.xpop_del[0] = del;
    // The user is marked changed and written so that the delete setting is on disk before each
    // child reads the user afresh.
    g.ui_changed = true;
    user_write();
    reset_request_state();

    // The pipe is a start gate. Each child blocks in read until the parent closes the write end,
    // and then every read returns 0 at about the same moment. This gives the lock real contention.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < kProcs; i++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child closes its own copy of the write end. If it stayed open, that child's
            // read would never see end of file.
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) < 0) _exit(3);  // all start together
            _exit(one_request(login, fake.port()) ? 0 : 1);
        }
        kids.push_back(pid);
    }
    // Closing the parent's ends releases all ten children together.
    close(go[0]);
    close(go[1]);
    int failed = 0;
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A signal, a crash, exit 3 from a failed gate read or exit 1 from a failed request each
        // count as one failure.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed++;
    }
    EXPECT_EQ(failed, 0);

    reset_request_state();
    xu.xuser = login;
    udir.current_login = login;
    ASSERT_EQ(user_getinfo(0, 0), 1);
    auto recs = inbox();
    // Ten racing requests must still store each of the 500 messages exactly once.
    EXPECT_EQ(recs.size(), static_cast<size_t>(kMessages));
    std::set<std::string> uidls, mids;
    std::set<int> ids;
    long bytes = 0;
    for (const IdxRec& r : recs) {
        uidls.insert(r.str(H_X_UIDL));
        mids.insert(r.str(H_MESSAGE_ID));
        ids.insert(id_of(r));
        EXPECT_FALSE(r.has_flag("new,"));
        std::string text = item(id_of(r));
        EXPECT_NE(text.find("Subject:"), std::string::npos) << id_of(r);
        bytes += static_cast<long>(text.size());
    }
    // Three distinct counts of 500 show that no two records share a server identity, a Message-ID
    // or a local number.
    EXPECT_EQ(uidls.size(), static_cast<size_t>(kMessages));
    EXPECT_EQ(mids.size(), static_cast<size_t>(kMessages));
    EXPECT_EQ(ids.size(), static_cast<size_t>(kMessages));
    EXPECT_EQ(names("m_").size(), static_cast<size_t>(kMessages));
    EXPECT_TRUE(names("index").size() == 1u);  // no temporary index left
    // Numbers start at 0, so after 500 stores the next free number is 500.
    EXPECT_EQ(xu.xnextid, kMessages);
    // The recorded disk use must equal the summed sizes of the stored message files.
    EXPECT_EQ(xu.xdiskuse, bytes);
    EXPECT_EQ(xu.gnnew_sl, kMessages);

    // The server: emptied by delete-after-fetch, untouched otherwise.
    ini_set(I_PORT, std::to_string(fake.port()).c_str());
    pops.port0 = -1;
    ASSERT_EQ(pop_open(0), 1);
    // With delete-after-fetch the server lists 0 messages; otherwise it still lists all 500.
    EXPECT_EQ(get_uidl(), del ? 0 : kMessages);
    pop_close();
    user_release();
}

// The generator names each run after its parameter, so a failure shows which mode broke.
INSTANTIATE_TEST_SUITE_P(DeleteOrKeep, FetchProcesses, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "DeleteAfterFetch" : "KeepOnServer"; });

}  // namespace
