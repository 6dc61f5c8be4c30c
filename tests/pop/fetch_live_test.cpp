// Checks run against a real POP3 server that tests/integration/fetch_test.py
// starts and fills; skipped when run on their own (no QP_LIVE_PORT).
#include <cstdlib>
#include <set>

#include "pop/fetch_fixture.h"

using namespace fetch_test;

namespace {

class FetchLive : public FetchArea {
protected:
    int expected = 0;
    std::string keep_dir;
    void SetUp() override {
        const char* port = getenv("QP_LIVE_PORT");
        if (!port) GTEST_SKIP() << "run by tests/integration/fetch_test.py";
        FetchArea::SetUp();
        const char* count = getenv("QP_LIVE_COUNT");
        expected = count ? atoi(count) : 0;
        use_port(atoi(port));
        ini_set(I_STREAM_MAX, "50");
        ini_set(I_POP_TIMEOUT, "30");
    }
    int on_server() {
        EXPECT_EQ(pop_open(0), 1) << f_error_text();
        int n = get_uidl();
        pop_close();
        return n;
    }
    // Every record distinct, with its file, none left waiting.
    void check_inbox(size_t want) {
        auto recs = inbox();
        EXPECT_EQ(recs.size(), want);
        std::set<std::string> uidls;
        for (const IdxRec& r : recs) {
            uidls.insert(r.str(H_X_UIDL));
            EXPECT_FALSE(r.has_flag("new,")) << r.str(H_SUBJECT);
            EXPECT_TRUE(std::filesystem::exists(fld_item(0, id_of(r)))) << id_of(r);
        }
        EXPECT_EQ(uidls.size(), want);
        EXPECT_EQ(names("m_").size(), want);
    }
};

TEST_F(FetchLive, KeepOnServerFetchesAllOnceAndPlaceholdersFillWhenOpened) {
    ini_set(I_MCACHE_KBYTES, "1");  // messages of a kilobyte or more: headers only
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.gnnew, expected);
    check_inbox(static_cast<size_t>(expected));
    auto recs = inbox();
    int placeholders = 0, opened = 0;
    for (const IdxRec& r : recs) {
        if (!r.has_flag("rbody,")) continue;
        placeholders++;
        if (opened >= 3) continue;
        opened++;
        int id = id_of(r);
        ASSERT_EQ(item_load(0, id), 1) << f_error_text();
        std::string text = item(id);
        EXPECT_EQ(text.find("Fernmail_flags:"), std::string::npos);
        EXPECT_GE(text.size(), 1024u);
        EXPECT_NE(msgbuf.text.find("\r\n\r\n"), std::string::npos);
        pop_close();
    }
    EXPECT_GT(placeholders, 0);
    EXPECT_LT(placeholders, expected);
    // A second check finds nothing new; the server still holds everything.
    fetchst.gnnew = 0;
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.gnnew, 0);
    check_inbox(static_cast<size_t>(expected));
    EXPECT_EQ(on_server(), expected);
}

TEST_F(FetchLive, DeleteAfterFetchEmptiesTheServer) {
    ini_set(I_MCACHE_KBYTES, "-1");
    xu.xpop_del[0] = 1;
    ASSERT_EQ(fetch(), 1) << f_error_text();
    check_inbox(static_cast<size_t>(expected));
    for (const IdxRec& r : inbox()) EXPECT_TRUE(r.has_flag("xdel,"));
    EXPECT_EQ(on_server(), 0);
    ASSERT_EQ(fetch(), 1);
    check_inbox(static_cast<size_t>(expected));
}

TEST_F(FetchLive, CountLimitsLeaveTheRestOnTheServer) {
    ini_set(I_MCACHE_KBYTES, "-1");
    xu.xmax_download_msgs = 100;
    ASSERT_EQ(fetch(), 1) << f_error_text();
    // The listing looks one header further than the download takes.
    EXPECT_EQ(fetchst.info,
              "I5: Got 101, too many msgs, leaving rest on POP server; I7: Got 100 msgs, leaving rest on POP server");
    EXPECT_EQ(fetchst.gnnew, 100);
    check_inbox(100);
    fetchst = FetchState{};  // the next check is another request
    ini_set(I_LAST_FIRST, "true");
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.info, "I7: Got 100 msgs, leaving rest on POP server");
    check_inbox(200);
    EXPECT_EQ(on_server(), expected);
}

TEST_F(FetchLive, ALargeMailboxArrivesOverSeveralChecksAndNewMailAfterIt) {
    // More messages than one check may take: each check goes on where the
    // last one stopped, until all are in; then one more is delivered.
    const char* maildir = getenv("QP_LIVE_MAILDIR");
    ASSERT_NE(maildir, nullptr);
    ini_set(I_MCACHE_KBYTES, "-1");
    const int limit = 2500;
    xu.xmax_download_msgs = limit;
    int total = 0;
    for (int round = 0; round < 5 && total < expected; round++) {
        fetchst = FetchState{};
        ASSERT_EQ(fetch(), 1) << f_error_text();
        int want = expected - total < limit ? expected - total : limit;
        EXPECT_EQ(fetchst.gnnew, want) << "check " << round;
        total += fetchst.gnnew;
    }
    EXPECT_EQ(total, expected);
    check_inbox(static_cast<size_t>(expected));

    // Delivered as a mail server does: written in tmp/, renamed into new/.
    struct stat st;
    ASSERT_EQ(stat(maildir, &st), 0);
    std::string tmp = std::string(maildir) + "/tmp/late.msg", dst = std::string(maildir) + "/new/late.msg";
    spit(tmp, "From: late@example.test\nSubject: late arrival\nMessage-ID: <late@example.test>\n\nhello\n");
    ASSERT_EQ(chown(tmp.c_str(), st.st_uid, st.st_gid), 0);
    ASSERT_EQ(rename(tmp.c_str(), dst.c_str()), 0);
    fetchst = FetchState{};
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.gnnew, 1);
    check_inbox(static_cast<size_t>(expected) + 1);
    EXPECT_EQ(on_server(), expected + 1);
}

}  // namespace
