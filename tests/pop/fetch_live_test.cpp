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
    check_inbox(100);
    fetchst.info.clear();  // the next check is another request
    ini_set(I_LAST_FIRST, "true");
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.info, "I7: Got 100 msgs, leaving rest on POP server");
    check_inbox(200);
    EXPECT_EQ(on_server(), expected);
}

TEST_F(FetchLive, HeaderListingStopsAtTheHighestMessageNumber) {
    // More than 4999 messages on the server: the rest is never examined.
    ini_set(I_MCACHE_KBYTES, "-1");
    ini_set(I_LAST_FIRST, "true");
    xu.xmax_download_msgs = 10;
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_NE(log().find("I6: Got 4999, too many headers, leaving rest on POP server"), std::string::npos);
    EXPECT_EQ(fetchst.info,
              "I6: Got 4999, too many headers, leaving rest on POP server; I7: Got 10 msgs, leaving rest on POP server");
    check_inbox(10);
}

}  // namespace
