// The user's limits and the cache size: what is downloaded, what stays on the
// server as a placeholder, and what is left for the next check.
#include "pop/fetch_fixture.h"
#include "quillpad/template/vars.h"

using namespace fetch_test;

namespace {

// A message whose size on the wire ("list n") is exactly `bytes`.
std::string sized(int k, long bytes) {
    std::string head = "Subject: s" + std::to_string(k) + "\n\n";
    long left = bytes - static_cast<long>(head.size()) - 2;  // each line gains a CR on the wire
    std::string body;
    while (left > 102) {
        body += std::string(98, 'x') + "\n";
        left -= 100;
    }
    body += std::string(static_cast<size_t>(left - 2), 'y') + "\n";
    return head + body;
}

std::vector<std::string> subjects(const std::vector<IdxRec>& recs) {
    std::vector<std::string> out;
    for (const IdxRec& r : recs) out.push_back(r.str(H_SUBJECT));
    return out;
}

class FetchLimits : public FetchArea {};

struct CountCase {
    const char* name;
    bool last_first;
    std::vector<std::string> info;         // the information messages, in order
    std::vector<std::string> first_check;  // subjects in the inbox after one check (headers not
                                           // downloaded wait on the server for the next one)
    size_t files;                          // messages downloaded by it
};

// With a maximum of 3 and 5 waiting, the listing takes one header more than
// the download, so the list shows that more is waiting; the page tells both
// stops.
TEST_F(FetchLimits, MessageCountLimitLeavesTheRestForTheNextCheck) {
    const CountCase cases[] = {
        {"in order", false,
         {"I5: Got 4, too many msgs, leaving rest on POP server", "I7: Got 3 msgs, leaving rest on POP server"},
         {"message 1", "message 2", "message 3"}, 3},
        {"last first", true, {"I7: Got 3 msgs, leaving rest on POP server"},
         {"message 3", "message 4", "message 5"}, 3},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePopProcess fake(fake_args({mail(1), mail(2), mail(3), mail(4), mail(5)}));
        use_port(fake.port());
        ini_set(I_LAST_FIRST, c.last_first ? "true" : "");
        xu.xmax_download_msgs = 3;
        ASSERT_EQ(fetch(), 1) << f_error_text();
        std::string want;
        for (const std::string& part : c.info) want += (want.empty() ? "" : "; ") + part;
        EXPECT_EQ(fetchst.info, want);
        EXPECT_STREQ(var_find("info_msg"), want.c_str());
        auto recs = inbox();
        EXPECT_EQ(subjects(recs), c.first_check);
        EXPECT_EQ(names("m_").size(), c.files);
        // The rest comes with the following checks; nothing twice.
        ASSERT_EQ(fetch(), 1);
        ASSERT_EQ(fetch(), 1);
        EXPECT_EQ(inbox().size(), 5u);
        EXPECT_EQ(names("m_").size(), 5u);
        std::error_code ec;
        std::filesystem::remove_all(dir(), ec);
        reset_request_state();
        fill_user();
    }
}

TEST_F(FetchLimits, CacheSizeBoundaryKeepsHeadersOnlyAndTheBodyArrivesWhenOpened) {
    // 10 kbytes exactly is too large to cache; one byte less is stored.
    const std::string at = sized(1, 10240), below = sized(2, 10239);
    FakePopProcess fake(fake_args({at, below}));
    use_port(fake.port());
    xu.xpop_del[0] = 1;
    ASSERT_EQ(fetch(), 1) << f_error_text();
    auto recs = inbox();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(recs[0].has_flag("rbody,"));
    EXPECT_EQ(recs[0].str(H_REMOTE), "1");
    EXPECT_EQ(recs[0].str(H_BYTES), "10240");
    EXPECT_EQ(item(id_of(recs[0])),
              "Subject: s1\nFernmail_flags: rbody,\n\n"
              "I9: This message was too large to cache (10 kbytes) so it has been left on the server.\n");
    EXPECT_FALSE(recs[1].has_flag("rbody,"));
    EXPECT_TRUE(item(id_of(recs[1])) == below);

    // Only the stored message was deleted on the server.
    ASSERT_EQ(pop_open(0), 1);
    EXPECT_EQ(get_uidl(), 1);
    pop_close();

    // Opening the placeholder brings the body; the record says so on disk.
    ASSERT_EQ(item_load(0, id_of(recs[0])), 1) << f_error_text();
    EXPECT_TRUE(item(id_of(recs[0])) == at);
    EXPECT_STREQ(get_line(), "Subject: s1");
    recs = inbox();
    EXPECT_FALSE(recs[0].has_flag("rbody,"));
    EXPECT_EQ(recs[0].str(H_REMOTE), "0");
    pop_close();
    ASSERT_EQ(pop_open(0), 1);
    EXPECT_EQ(get_uidl(), 0);
}

TEST_F(FetchLimits, PlaceholderTextsSayWhyTheBodyStayedOnTheServer) {
    struct Case {
        const char* name;
        void (*setup)();
        const char* text;   // the placeholder's last line
        const char* info;   // the information message
    };
    const Case cases[] = {
        {"per-message limit", [] { xu.xmax_download_kbytes = 2; },
         "This message was too large to download (3 kbytes) so it has been left on the server.",
         "I8: Message of 3 kbytes too large to download"},
        {"headers only", [] { ini_set(I_SET_STATUS, "true"); }, "Headers only body has been left on the server.", ""},
        {"everything headers only", [] { ini_set(I_MCACHE_KBYTES, "0"); },
         "I9: This message was too large to cache (3 kbytes) so it has been left on the server.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePopProcess fake(fake_args({sized(1, 3500)}));
        use_port(fake.port());
        c.setup();
        ASSERT_EQ(fetch(), 1) << f_error_text();
        auto recs = inbox();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_TRUE(recs[0].has_flag("rbody,"));
        EXPECT_FALSE(recs[0].has_flag("new,"));
        EXPECT_EQ(item(id_of(recs[0])), std::string("Subject: s1\nFernmail_flags: rbody,\n\n") + c.text + "\n");
        EXPECT_EQ(fetchst.info, c.info);
        // The next check keeps the placeholder as it is.
        ASSERT_EQ(fetch(), 1);
        EXPECT_EQ(inbox().size(), 1u);
        std::error_code ec;
        std::filesystem::remove_all(dir(), ec);
        reset_request_state();
        ini_set(I_SET_STATUS, "");
        ini_set(I_MCACHE_KBYTES, "");
        fill_user();
    }
}

TEST_F(FetchLimits, DiskQuotaStopsTheDownloadAndLosesNothing) {
    FakePopProcess fake(fake_args({sized(1, 3000), sized(2, 3000)}));
    use_port(fake.port());
    xu.xpop_del[0] = 1;
    xu.xdiskquota = 4;  // kbytes: room for one message
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.info, "I10: Disk quota exceeded leaving rest on POP server");
    EXPECT_EQ(inbox().size(), 1u);
    ASSERT_EQ(pop_open(0), 1);
    EXPECT_EQ(get_uidl(), 1);  // the other one is still there
}

}  // namespace
