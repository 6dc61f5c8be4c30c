// The line reader over a real loopback connection to a scripted peer.
#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <vector>

#include "pop/log_capture.h"
#include "pop/script_server.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/tcplib.h"

namespace {

class ReadlnTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini_set(I_POP_TIMEOUT, "5");
        qlog.etext.clear();
        readln_clear();
    }
    void TearDown() override {
        tcp_close();
        readln_clear();
        // An empty value puts the time-out back to its default, which the PopTimeoutSetting test
        // shows reads as 30 seconds.
        ini_set(I_POP_TIMEOUT, "");
    }
    // Stores the socket in net.sk, where readln and the other readers look for it. An ASSERT
    // inside this void helper returns only from the helper, so the calling test keeps running
    // after a failure here.
    void connect_to(ScriptServer& srv) {
        ASSERT_TRUE(srv.ok());
        int err = -1;
        net.sk = tcp_openx("127.0.0.1", srv.port(), &err);
        ASSERT_GE(net.sk, 0);
        EXPECT_EQ(err, 0);
    }
    // readln returns 0 at end of data, on error and on time-out, so the vector holds every line up
    // to the first of these.
    std::vector<std::string> read_all() {
        std::vector<std::string> got;
        while (readln()) got.push_back(net.reason);
        return got;
    }
};

struct SplitCase {
    const char* name;
    std::vector<ScriptStep> steps;
    std::vector<std::string> lines;
};

// Each case gets its own peer and connection. The 50 ms pauses make the pieces likely to arrive in
// separate reads, so the reader must join a line, or a CR and its LF, across reads. Only CRLF ends
// a line: a bare LF stays inside it.
TEST_F(ReadlnTest, DeliversLinesHoweverTheBytesArrive) {
    const std::vector<SplitCase> cases = {
        {"two lines in one read", {say("+OK one\r\n+OK two\r\n")}, {"+OK one", "+OK two"}},
        {"line split across reads", {say("+OK hel"), wait_ms(50), say("lo\r\n")}, {"+OK hello"}},
        {"CRLF straddling two reads", {say("+OK a\r"), wait_ms(50), say("\n.\r\n")}, {"+OK a", "."}},
        {"empty lines", {say("\r\n\r\nx\r\n")}, {"", "", "x"}},
        {"bare LF is part of the line", {say("a\nb\r\n")}, {"a\nb"}},
        {"unterminated tail is dropped at close", {say("full\r\npartial")}, {"full"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer srv(c.steps);
        connect_to(srv);
        EXPECT_EQ(read_all(), c.lines);
        EXPECT_EQ(net.reason, "");  // end of data leaves the line empty
        // Closing and clearing per case keeps bytes left from one connection from reaching the
        // next case's reader.
        tcp_close();
        readln_clear();
    }
}

// The 5000-byte line must come back in pieces, each at most READLN_WRAP long, that join to the
// original. The line after it still arrives whole, and the log notes the over-long line. The size
// check counts the pieces plus the trailing "next".
TEST_F(ReadlnTest, OverLongLineIsWrappedInPiecesWithALogLine) {
    LogCapture log;
    std::string big(5000, 'x');
    ScriptServer srv({say(big + "\r\nnext\r\n")});
    connect_to(srv);
    std::string joined;
    std::vector<std::string> got = read_all();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.back(), "next");
    // Stops before the last element, which is "next" and not a piece.
    for (size_t i = 0; i + 1 < got.size(); i++) {
        EXPECT_LE(got[i].size(), READLN_WRAP);
        joined += got[i];
    }
    EXPECT_EQ(joined, big);
    EXPECT_NE(log.text().find("Line too long"), std::string::npos);
}

// readln_sm passes over the lines with a hyphen after the code and leaves only the final line of
// the reply in net.reason. The next call starts on the following reply.
TEST_F(ReadlnTest, SmtpMultiLineReplyEndsAtTheLastLine) {
    ScriptServer srv({say("250-first\r\n250-second\r\n250 last\r\n220 next\r\n")});
    connect_to(srv);
    ASSERT_EQ(readln_sm(), 1);
    EXPECT_EQ(net.reason, "250 last");
    ASSERT_EQ(readln_sm(), 1);
    EXPECT_EQ(net.reason, "220 next");
}

// With no socket, readln fails at once, empties net.reason even though it held text, and logs E26.
TEST_F(ReadlnTest, InvalidSocketReportsE26) {
    LogCapture log;
    net.sk = -1;
    net.reason = "stale";
    EXPECT_EQ(readln(), 0);
    EXPECT_EQ(net.reason, "");
    EXPECT_NE(log.text().find("E26: Invalid socket in readln"), std::string::npos);
}

// readok consumes the greeting. The peer then stays silent, so with a 1-second time-out readln
// gives 0 and sets E27 in the error text.
TEST_F(ReadlnTest, SilentServerTimesOutWithE27) {
    ini_set(I_POP_TIMEOUT, "1");
    ScriptServer srv({say("+OK hello\r\n"), hold()});
    connect_to(srv);
    EXPECT_TRUE(readok());
    EXPECT_EQ(readln(), 0);
    EXPECT_EQ(net.reason, "");
    EXPECT_NE(std::string(f_error_text()).find("E27: Timeout reading from pop/smtp server"), std::string::npos);
    EXPECT_GE(net.sk, 0);  // a time-out leaves the connection to its owner
}

// Eight bytes sent 400 ms apart span about 3.2 s and never end in CRLF. Each gap is below the
// 1-second time-out, so only a limit on the whole line can end the read with E27.
TEST_F(ReadlnTest, TricklingServerCannotStretchOneLinePastTheTimeOut) {
    ini_set(I_POP_TIMEOUT, "1");
    std::vector<ScriptStep> steps;
    for (int i = 0; i < 8; i++) {
        steps.push_back(say("x"));
        steps.push_back(wait_ms(400));
    }
    ScriptServer srv(steps);
    connect_to(srv);
    EXPECT_EQ(readln(), 0);
    EXPECT_NE(std::string(f_error_text()).find("E27"), std::string::npos);
}

// The peer reads STAT and then resets. srv.lines() joins its thread, so the reset has happened
// before readln runs. A read error gives E28 and sets net.sk to -1, and every later read then
// takes the invalid-socket path.
TEST_F(ReadlnTest, ReadErrorReportsE28AndInvalidatesTheConnection) {
    ScriptServer srv({say("+OK\r\n"), hear(), reset()});
    connect_to(srv);
    ASSERT_TRUE(readok());
    tcp_printf(net.sk, "STAT\r\n");
    srv.lines();  // the peer has reset the connection
    EXPECT_EQ(readln(), 0);
    EXPECT_NE(std::string(f_error_text()).find("E28: Error reading from pop/smtp ("), std::string::npos);
    EXPECT_EQ(net.sk, -1);
    // Created only here, so the capture holds just the second read's log.
    LogCapture log;
    EXPECT_EQ(readln(), 0);  // every later read reports E26
    EXPECT_NE(log.text().find("E26"), std::string::npos);
}

// After the greeting the peer waits 100 ms and sends "junk one\r\njunk\r\n", which is 10 + 6 = 16
// bytes. poll waits for the first of them, so readln_flush reports 16, leaves net.rest empty and
// keeps the socket. With net.sk at -1 it returns -1.
TEST_F(ReadlnTest, FlushDiscardsWhatTheServerSentAlready) {
    ScriptServer srv({say("+OK ready\r\n"), wait_ms(100), say("junk one\r\njunk\r\n"), hold()});
    connect_to(srv);
    ASSERT_TRUE(readok());
    pollfd p{net.sk, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    poll(nullptr, 0, 50);  // let both pieces land
    EXPECT_EQ(readln_flush(), 16);
    EXPECT_TRUE(net.rest.empty());
    EXPECT_GE(net.sk, 0);
    net.sk = -1;
    EXPECT_EQ(readln_flush(), -1);
}

// The peer's first send carries a stale second line after the greeting. readln_clear drops
// whatever of it readok left buffered, so the line read after NOOP is the fresh reply.
TEST_F(ReadlnTest, ClearDropsStaleBytes) {
    ScriptServer srv({say("+OK one\r\nstale\r\n"), hear(), say("+OK fresh\r\n")});
    connect_to(srv);
    ASSERT_TRUE(readok());
    readln_clear();
    tcp_printf(net.sk, "NOOP\r\n");
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(net.reason, "+OK fresh");
}

}  // namespace
