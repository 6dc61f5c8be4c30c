// A check against a mailbox the inbox already caches: only new messages are
// asked for, a check stopped by the download limit goes on where it stopped,
// and cached messages anywhere on the server stay cached.
#include <algorithm>
#include <map>

#include "pop/fetch_fixture.h"

using namespace fetch_test;

namespace {

const std::string kUsers = R"("users": {"alice": "alicepw", "bob": "bobpw"})";

class FetchCheck : public FetchArea {
protected:
    void SetUp() override {
        FetchArea::SetUp();
        g.glog_send = true;  // the commands sent go to the log
    }
    void TearDown() override {
        g.glog_send = false;
        FetchArea::TearDown();
    }
    // One check against a fresh fake holding messages `nums` (identity "u<k>").
    void check(const std::vector<int>& nums) {
        std::vector<std::string> msgs;
        std::string ids;
        for (int k : nums) {
            msgs.push_back(mail(k));
            ids += std::string(ids.empty() ? "" : ", ") + "\"u" + std::to_string(k) + "\"";
        }
        FakePopProcess fake(fake_args(msgs, "\"uidls\": [" + ids + "], " + kUsers));
        use_port(fake.port());
        log_from = log().size();
        ASSERT_EQ(fetch(), 1) << f_error_text();
    }
    // Commands of the last check that start with `verb`.
    std::vector<std::string> sent(const std::string& verb) {
        std::vector<std::string> out;
        std::string text = log().substr(log_from);
        for (size_t at = 0; (at = text.find("-> " + verb + " ", at)) != std::string::npos; at++)
            out.push_back(text.substr(at + 3, text.find_first_of("\r\n", at) - at - 3));
        return out;
    }
    // Subject -> message number of the inbox as stored.
    std::map<std::string, int> held() {
        std::map<std::string, int> out;
        for (const IdxRec& r : inbox()) {
            EXPECT_TRUE(out.emplace(r.str(H_SUBJECT), id_of(r)).second) << "twice: " << r.str(H_SUBJECT);
            EXPECT_TRUE(std::filesystem::exists(fld_item(0, id_of(r)))) << r.str(H_SUBJECT);
        }
        return out;
    }
    size_t log_from = 0;
};

TEST_F(FetchCheck, OnlyMessagesNotCachedAreListedAndDownloaded) {
    check({1, 2, 3});
    EXPECT_EQ(sent("top").size(), 3u);
    auto before = held();
    // One more delivered: the next check asks for that one alone.
    check({1, 2, 3, 4});
    EXPECT_EQ(sent("top"), std::vector<std::string>{"top 4 0"});
    EXPECT_EQ(sent("retr"), std::vector<std::string>{"retr 4"});
    auto after = held();
    ASSERT_EQ(after.size(), 4u);
    for (const auto& [subject, id] : before) EXPECT_EQ(after[subject], id) << subject;
    // Nothing new: nothing asked for, the index left as it was.
    std::string index = slurp(fld_file(0, "index.dat"));
    check({1, 2, 3, 4});
    EXPECT_TRUE(sent("top").empty());
    EXPECT_TRUE(sent("retr").empty());
    EXPECT_EQ(slurp(fld_file(0, "index.dat")), index);
}

TEST_F(FetchCheck, TheDownloadLimitResumesWhereItStoppedAndKeepsCachedMailPastTheStop) {
    // Messages 4 and 5 are cached; 1 to 3 arrive on the server in front of them.
    check({4, 5});
    auto cached = held();
    xu.xmax_download_msgs = 2;
    check({1, 2, 3, 4, 5});
    // Three new ones and a maximum of two: the listing takes all three (it
    // stops only past one more than the maximum), the download two.
    EXPECT_EQ(fetchst.info, "I7: Got 2 msgs, leaving rest on POP server");
    auto first = held();
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(first["message 4"], cached["message 4"]);  // not dropped and fetched again
    EXPECT_EQ(first["message 5"], cached["message 5"]);
    EXPECT_EQ(first.count("message 3"), 0u);
    check({1, 2, 3, 4, 5});
    EXPECT_EQ(sent("top"), std::vector<std::string>{"top 3 0"});
    EXPECT_EQ(held().size(), 5u);
}

TEST_F(FetchCheck, RecordsOfAnotherAccountDoNotCountAsCached) {
    check({1, 2});
    // The same identities under another POP user name are other messages.
    xu.xpop_user[0] = "bob";
    xu.xpop_pass[0] = "bobpw";
    check({1, 2});
    EXPECT_EQ(sent("top").size(), 2u);
    EXPECT_EQ(inbox().size(), 4u);
}

}  // namespace
