// The conversation with the server, step by step against a scripted peer:
// "top" commands sent ahead in groups, and a download cut off half way.
#include "pop/fetch_fixture.h"
#include "pop/script_server.h"

using namespace fetch_test;

namespace {

// The steps script the greeting and the replies to user, pass, stat and uidl. Each hear() takes
// one client line. The UIDL listing maps message i to "ui".
std::vector<ScriptStep> login_steps(int count) {
    std::vector<ScriptStep> s = {say("+OK ready\r\n"), hear(), say("+OK\r\n"), hear(), say("+OK in\r\n"),
                                 hear(), say("+OK " + std::to_string(count) + " 999\r\n"), hear()};
    std::string uidl = "+OK\r\n";
    for (int i = 1; i <= count; i++) uidl += std::to_string(i) + " u" + std::to_string(i) + "\r\n";
    s.push_back(say(uidl + ".\r\n"));
    return s;
}

// This is a headers-only reply to "top i 0", ended by the lone dot.
std::string top_answer(int i) {
    return "+OK\r\nSubject: m" + std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) + "@x>\r\n\r\n.\r\n";
}

class FetchWire : public FetchArea {};

TEST_F(FetchWire, TopCommandsGoOutInGroupsAndAnswersAreReadInOrder) {
    constexpr int kCount = 25;
    auto steps = login_steps(kCount);
    // The peer answers only once a whole group has arrived: a client that
    // waited for each answer would stall here.
    for (int first = 1; first <= kCount; first += 10) {
        int last = std::min(first + 9, kCount);
        for (int i = first; i <= last; i++) steps.push_back(hear());
        std::string answers;
        for (int i = first; i <= last; i++) answers += top_answer(i);
        steps.push_back(say(answers));
    }
    // Each message is then listed and retrieved one at a time. Its stuffed "..dotted" line must be
    // stored as ".dotted".
    for (int i = 1; i <= kCount; i++) {
        steps.push_back(hear());
        steps.push_back(say("+OK " + std::to_string(i) + " 40\r\n"));
        steps.push_back(hear());
        steps.push_back(say("+OK\r\nSubject: m" + std::to_string(i) + "\r\n\r\n..dotted\r\n.\r\n"));
    }
    steps.push_back(hear());
    steps.push_back(say("+OK bye\r\n"));
    ScriptServer peer(steps);
    ASSERT_TRUE(peer.ok());
    use_port(peer.port());
    // A limit of 10 matches the group size that the script waits for.
    ini_set(I_STREAM_MAX, "10");
    ASSERT_EQ(fetch(), 1) << f_error_text();

    auto lines = peer.lines();
    std::vector<std::string> want = {"user alice", "pass alicepw", "stat", "uidl"};
    for (int i = 1; i <= kCount; i++) want.push_back("top " + std::to_string(i) + " 0");
    for (int i = 1; i <= kCount; i++) {
        want.push_back("list " + std::to_string(i));
        want.push_back("retr " + std::to_string(i));
    }
    want.push_back("quit");
    // The commands must arrive in this exact order: login, all "top" commands, then list and retr
    // pairs, then quit.
    EXPECT_EQ(lines, want);
    auto recs = inbox();
    ASSERT_EQ(recs.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; i++) {
        EXPECT_EQ(recs[static_cast<size_t>(i)].str(H_SUBJECT), "m" + std::to_string(i + 1));
        EXPECT_EQ(item(id_of(recs[static_cast<size_t>(i)])), "Subject: m" + std::to_string(i + 1) + "\n\n.dotted\n");
    }
}

TEST_F(FetchWire, ADownloadCutOffHalfWayIsNotKeptAndNotDeleted) {
    auto steps = login_steps(1);
    steps.push_back(hear());
    steps.push_back(say(top_answer(1)));
    steps.push_back(hear());
    steps.push_back(say("+OK 1 4000\r\n"));
    steps.push_back(hear());
    steps.push_back(say("+OK\r\nSubject: m1\r\n\r\nfirst half\r\n"));
    // After half the text, the peer pauses and then resets the connection.
    steps.push_back(wait_ms(100));
    steps.push_back(reset());
    ScriptServer peer(steps);
    ASSERT_TRUE(peer.ok());
    use_port(peer.port());
    xu.xpop_del[0] = 1;
    // The return value is not checked; the outcome is read from fetchst.info and the folder.
    fetch();
    auto lines = peer.lines();
    // No "dele" was sent, so the message stays on the server.
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("dele", 0), std::string::npos) << l;
    EXPECT_EQ(fetchst.info, "I11: There was an error retrieving message 1 from POP host.");
    // No record and no file claim the message: the next check fetches it whole.
    EXPECT_TRUE(inbox().empty());
    EXPECT_TRUE(names("m_").empty());
}

}  // namespace
