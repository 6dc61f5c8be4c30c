// Socket primitives: connecting, the command writer with its masked log and
// transcript, the timed read and the SMTP reply reader.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pop/log_capture.h"
#include "pop/script_server.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/state.h"

namespace {

// Fixture: sets a 5-second time-out and clears the read buffer. On teardown it closes net.sk and
// turns g.glog_send off again, since LogNeverShowsCredentials turns it on.
class TcpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini_set(I_POP_TIMEOUT, "5");
        readln_clear();
    }
    void TearDown() override {
        tcp_close();
        readln_clear();
        g.glog_send = false;
        ini_set(I_POP_TIMEOUT, "");
    }
};

// Covers a dotted IPv4 address, a host name in capitals and an IPv6 literal, each against a server
// of the matching family. tcp_openx must return a socket with err 0, and readok must read the
// greeting into net.reason.
TEST_F(TcpTest, ConnectsByAddressAndByName) {
    struct {
        const char* host;
        bool ipv6;
    } cases[] = {{"127.0.0.1", false}, {"LOCALHOST", false}, {"::1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ScriptServer srv({say("+OK hi\r\n")}, c.ipv6);
        // Only the IPv6 case may fail to set up. A failing IPv4 server stops the test.
        if (!srv.ok()) {
            ASSERT_TRUE(c.ipv6) << "loopback IPv4 must be available";
            continue;  // no IPv6 loopback on this machine
        }
        int err = -1;
        net.sk = tcp_openx(c.host, srv.port(), &err);
        ASSERT_GE(net.sk, 0);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(readok());
        EXPECT_EQ(net.reason, "+OK hi");
        tcp_close();
    }
}

// err tells the two failures apart. It is 1 when the name does not resolve, using a reserved name
// under .invalid, and 0 when the address was found but the connection was refused, after which
// tcperror holds text. Port 0 also fails.
TEST_F(TcpTest, FailuresTellNameLookupFromRefusal) {
    int err = -1;
    EXPECT_EQ(tcp_openx("no-such-host.invalid", 110, &err), -1);
    EXPECT_EQ(err, 1);
    err = -1;
    EXPECT_EQ(tcp_openx("127.0.0.1", unused_port(), &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_STRNE(tcperror(), "");
    EXPECT_EQ(tcp_openx("127.0.0.1", 0, &err), -1);
}

// A socket that carries FD_CLOEXEC is not inherited by programs the process starts.
TEST_F(TcpTest, SocketIsClosedOnExec) {
    ScriptServer srv({say("+OK\r\n")});
    int err;
    net.sk = tcp_openx("127.0.0.1", srv.port(), &err);
    ASSERT_GE(net.sk, 0);
    EXPECT_TRUE(fcntl(net.sk, F_GETFD) & FD_CLOEXEC);
}

// With g.glog_send on, each command written is logged after "-> ". The server receives every line
// unchanged, but the log must hold neither the password nor any of the three base64 values. The
// PASS line is logged lowercased as "pass ****", AUTH PLAIN keeps its verb with the argument
// masked, and USER and MAIL FROM stay as written. Ten hear steps read the ten commands.
TEST_F(TcpTest, LogNeverShowsCredentials) {
    LogCapture log;
    g.glog_send = true;
    ScriptServer srv({hear(), hear(), hear(), hear(), hear(), hear(), hear(), hear(), hear(), hear()});
    int err;
    net.sk = tcp_openx("127.0.0.1", srv.port(), &err);
    ASSERT_GE(net.sk, 0);
    tcp_printf(net.sk, "USER bob\r\n");
    tcp_printf(net.sk, "PASS %s\r\n", "s3cretA");
    tcp_printf(net.sk, "EHLO host\r\n");
    tcp_printf(net.sk, "AUTH LOGIN\r\n");
    tcp_printf(net.sk, "%s\r\n", "Ym9iX3VzZXI=");      // user name in base64
    tcp_printf(net.sk, "%s\r\n", "czNjcmV0Qg==");      // password in base64
    tcp_printf(net.sk, "AUTH PLAIN %s\r\n", "AGVjRvYjI6YpLFLT");
    tcp_printf(net.sk, "MAIL FROM:<bob@example.org>\r\n");
    tcp_printf(net.sk, "DATA\r\n");
    tcp_printf(net.sk, "QUIT\r\n");
    // Joins the server thread, so all ten lines have been read before the log is checked.
    auto lines = srv.lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "PASS s3cretA");  // the server gets the real text
    std::string text = log.text();
    for (const char* secret : {"s3cretA", "Ym9iX3VzZXI", "czNjcmV0Qg", "AGVjRvYjI6YpLFLT"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_NE(text.find("-> pass ****"), std::string::npos);
    EXPECT_NE(text.find("-> USER bob"), std::string::npos);
    EXPECT_NE(text.find("-> MAIL FROM:<bob@example.org>"), std::string::npos);
    EXPECT_NE(text.find("-> AUTH PLAIN ****"), std::string::npos);
}

// A transcript opened with tcp_logfile records only what is written while it is open, so the DATA
// sent before it is absent. The expected text shows CRLF and the bare CR each as a newline, and
// "pass the salt" at the start of a line is kept as written. nullptr closes the transcript, and a
// path in a missing directory makes tcp_logfile return 0.
TEST_F(TcpTest, TranscriptTurnsLineEndsIntoNewlinesAndKeepsMessageText) {
    // The process id in the name keeps parallel test runs from sharing the file.
    std::string path = "/tmp/qp_transcript_" + std::to_string(getpid());
    ScriptServer srv({hear(), hear(), hear(), hear()});
    int err;
    net.sk = tcp_openx("127.0.0.1", srv.port(), &err);
    ASSERT_GE(net.sk, 0);
    tcp_printf(net.sk, "DATA\r\n");
    ASSERT_EQ(tcp_logfile(path.c_str()), 1);
    tcp_printf(net.sk, "Subject: x\r\n\r\npass the salt\rend");
    tcp_printf(net.sk, "\r\n.\r\n");
    tcp_logfile(nullptr);
    srv.lines();
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(), "Subject: x\n\npass the salt\nend\n\n.\n");
    std::remove(path.c_str());
    EXPECT_EQ(tcp_logfile("/nonexistent-dir/x"), 0);
}

// tcp_printf with socket -1 logs the error instead of writing.
TEST_F(TcpTest, WriteToInvalidSocketWritesNothing) {
    LogCapture log;
    tcp_printf(-1, "NOOP\r\n");
    EXPECT_NE(log.text().find("tcp_printf: with invalid socket parameter"), std::string::npos);
}

// tsocket_read reports 3 for the bytes of "abc" and TS_TIMEOUT when the peer is silent for the
// 1-unit limit. It reports TS_CLOSED once the peer, which sees our shutdown of writing, ends its
// hold and closes, and TS_WAIT_FAIL for socket -1.
TEST_F(TcpTest, TimedReadResults) {
    ini_set(I_POP_TIMEOUT, "1");
    ScriptServer srv({say("abc"), wait_ms(100), hold()});
    int err;
    net.sk = tcp_openx("127.0.0.1", srv.port(), &err);
    ASSERT_GE(net.sk, 0);
    char buf[16];
    EXPECT_EQ(tsocket_read(net.sk, buf, sizeof buf, 5), 3);
    EXPECT_EQ(tsocket_read(net.sk, buf, sizeof buf, 1), TS_TIMEOUT);
    shutdown(net.sk, SHUT_WR);  // the peer sees the end and closes too
    EXPECT_EQ(tsocket_read(net.sk, buf, sizeof buf, 5), TS_CLOSED);
    EXPECT_EQ(tsocket_read(-1, buf, sizeof buf, 1), TS_WAIT_FAIL);
}

// Both replies come in one send, yet readsk keeps only "250 first". The hold keeps the connection
// open, so a close plays no part.
TEST_F(TcpTest, ReadskTakesTheFirstLineOfOneRead) {
    ScriptServer srv({say("250 first\r\n250 second\r\n"), hold()});
    int err;
    net.sk = tcp_openx("127.0.0.1", srv.port(), &err);
    ASSERT_GE(net.sk, 0);
    EXPECT_EQ(readsk(net.sk), 1);
    EXPECT_EQ(net.reason, "250 first");
}

// readsk returns 0 and writes its failures as replies beginning "500": "500 Timeout" for a silent
// peer and "500 Closed" for an empty script, where the server closes at once. Socket -1 gives a
// text starting "500 ERROR ". Each block ends its server's scope before the next block starts.
TEST_F(TcpTest, ReadskFailuresStartWith500) {
    ini_set(I_POP_TIMEOUT, "1");
    {
        ScriptServer srv({hold()});
        int err;
        int fd = tcp_openx("127.0.0.1", srv.port(), &err);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readsk(fd), 0);
        EXPECT_EQ(net.reason, "500 Timeout");
        // fd is a local socket, not net.sk, so it is closed here by hand.
        close(fd);
    }
    {
        ScriptServer srv({});
        int err;
        int fd = tcp_openx("127.0.0.1", srv.port(), &err);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readsk(fd), 0);
        EXPECT_EQ(net.reason, "500 Closed");
        close(fd);
    }
    EXPECT_EQ(readsk(-1), 0);
    EXPECT_EQ(net.reason.rfind("500 ERROR ", 0), 0u);
}

// Only a positive integer is taken as the time-out. Empty, zero, negative and non-numeric values
// all give 30 seconds.
TEST_F(TcpTest, PopTimeoutSetting) {
    struct {
        const char* value;
        int secs;
    } cases[] = {{"", 30}, {"0", 30}, {"-4", 30}, {"abc", 30}, {"7", 7}};
    for (const auto& c : cases) {
        ini_set(I_POP_TIMEOUT, c.value);
        EXPECT_EQ(net_pop_timeout(), c.secs) << c.value;
    }
}

// The first result is copied into a std::string before the second call, so the comparison is
// against the earlier text.
TEST_F(TcpTest, HostnameIsCached) {
    std::string first = tcp_hostname();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(std::string(tcp_hostname()), first);
}

}  // namespace
