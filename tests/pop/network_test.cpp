// The `network` client against a scripted POPPASS (and POP/SMTP) peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pop/script_server.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/network.h"

namespace {

// The callbacks collect every error and debug text for the checks. SetUp clears both lists before
// each test.
std::vector<std::string> g_errors, g_debug;
void collect_error(const char* t) { g_errors.push_back(t); }
void collect_debug(const char* t) { g_debug.push_back(t); }

bool any_contains(const std::vector<std::string>& v, const std::string& needle) {
    for (const auto& s : v)
        if (s.find(needle) != std::string::npos) return true;
    return false;
}

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        g_debug.clear();
        ini_set(I_POP_TIMEOUT, "5");
        net_init(&n, collect_error, collect_debug);
    }
    void TearDown() override {
        net_clear(&n);
        ini_set(I_POP_TIMEOUT, "");
    }
    // Runs the password change the way the password page does.
    int change(int port, const char* user, const char* old_pass, const char* new_pass) {
        EXPECT_EQ(net_set_user(&n, user, old_pass), 1);
        EXPECT_EQ(net_set(&n, "127.0.0.1", port, NET_POPPASS), 1);
        int r = net_change_pass(&n, new_pass);
        net_send_quit(&n);
        return r;
    }
    network n;
};

TEST_F(NetworkTest, PasswordChangeDialogue) {
    ScriptServer srv({say("200 poppassd ready\r\n"), hear(), say("300 Your password please\r\n"), hear(),
                      say("200 Your new password please\r\n"), hear(), say("200 Password changed\r\n"), hear(),
                      say("200 Bye\r\n")});
    EXPECT_EQ(change(srv.port(), "bob", "0ldSecret", "n3wSecret"), 1);
    // The client sends lower-case commands and an upper-case QUIT.
    EXPECT_EQ(srv.lines(), (std::vector<std::string>{"user bob", "pass 0ldSecret", "newpass n3wSecret", "QUIT"}));
    EXPECT_TRUE(any_contains(g_debug, "NET: Password has been changed at POPPASS"));
    // Neither password may appear in error or debug text; the debug log shows them masked instead.
    for (const auto* msgs : {&g_errors, &g_debug}) {
        EXPECT_FALSE(any_contains(*msgs, "0ldSecret"));
        EXPECT_FALSE(any_contains(*msgs, "n3wSecret"));
    }
    EXPECT_TRUE(any_contains(g_debug, "{pass ****}"));
    EXPECT_TRUE(any_contains(g_debug, "{newpass ****}"));
    // After quit, the POPPASS connection is marked closed with -1.
    EXPECT_EQ(n.connection[NET_POPPASS], -1);
}

TEST_F(NetworkTest, RefusedNewPasswordReportsTheReply) {
    ScriptServer srv({say("200 ready\r\n"), hear(), say("200 ok\r\n"), hear(), say("200 ok\r\n"), hear(),
                      say("500 New password too short\r\n"), hear(), say("200 Bye\r\n")});
    EXPECT_EQ(change(srv.port(), "bob", "old", "x"), 0);
    // A refused new password returns 0. The server's reply becomes the error text, and its code,
    // 500, becomes the last error.
    EXPECT_STREQ(net_texterror(&n), "500 New password too short");
    EXPECT_EQ(net_lasterror(&n), 500);
    EXPECT_TRUE(any_contains(g_errors, "New Password Failed at POPPASS"));
    // QUIT is sent once, on the POPPASS connection, after the refusal.
    EXPECT_EQ(srv.lines().back(), "QUIT");  // one QUIT, on the POPPASS connection
}

TEST_F(NetworkTest, WrongOldPasswordIsError30) {
    ScriptServer srv({say("200 ready\r\n"), hear(), say("200 ok\r\n"), hear(), say("500 Old password is incorrect\r\n"),
                      hear(), say("200 Bye\r\n")});
    EXPECT_EQ(change(srv.port(), "bob", "wrong", "new"), 0);
    // A refused old password becomes NET_E_LOGIN, with the server's reply appended in brackets.
    EXPECT_EQ(net_lasterror(&n), NET_E_LOGIN);
    EXPECT_STREQ(net_texterror(&n), "Incorrect Username/Password (500 Old password is incorrect)");
    EXPECT_TRUE(any_contains(g_errors, "Connection to POPPASS Failed to open"));
}

TEST_F(NetworkTest, ServerThatRefusesOrNeverAnswers) {
    // Nothing listens: error 32 names the server that failed.
    EXPECT_EQ(change(unused_port(), "bob", "old", "new"), 0);
    EXPECT_EQ(net_lasterror(&n), NET_E_CONNECT);
    EXPECT_STREQ(net_texterror(&n), "Failed to Connected to 127.0.0.1");

    // A server that accepts and stays silent costs one time-out.
    net_clear(&n);
    net_init(&n, collect_error, collect_debug);
    n.timeout_sec = 1;
    ScriptServer silent({hold()});
    EXPECT_EQ(change(silent.port(), "bob", "old", "new"), 0);
    EXPECT_TRUE(any_contains(g_debug, "setting timeout failed"));
    EXPECT_TRUE(any_contains(g_errors, "No reply message received."));
}

TEST_F(NetworkTest, RefusedGreetingAndMinusErr) {
    n.timeout_sec = 1;
    ScriptServer srv({say("-ERR go away\r\n"), hold()});
    // A greeting of -ERR counts as a failed connection.
    EXPECT_EQ(change(srv.port(), "bob", "old", "new"), 0);
    EXPECT_STREQ(net_texterror(&n), "Failed to Connected to 127.0.0.1");

    struct {
        const char* reply;
        bool ok;
    } cases[] = {{"+OK", true},   {"200 ok", true},   {"220 smtp", true}, {"354 go", true},
                 {"300 pw", true}, {"-ERR no", false}, {"421 busy", false}, {"500 no", false},
                 {"", false},      {"OK", false}};
    // The table accepts +OK and replies 200, 220, 354 and 300. It rejects -ERR, 421, 500, an empty
    // reply and "OK" without the plus sign.
    for (const auto& c : cases) EXPECT_EQ(check_cmd_response(c.reply), c.ok) << c.reply;
}

TEST_F(NetworkTest, PopAndSmtpLogin) {
    ScriptServer pop({say("+OK POP3 ready\r\n"), hear(), say("+OK\r\n"), hear(), say("+OK logged in\r\n"), hear(),
                      say("+OK bye\r\n")});
    ScriptServer smtp({say("220 smtp ready\r\n"), hear(), say("250 hello\r\n"), hear(), say("221 bye\r\n")});
    net_set_user(&n, "bob", "pw");
    net_set(&n, "127.0.0.1", pop.port(), NET_POP);
    net_set(&n, "127.0.0.1", smtp.port(), NET_SMTP);
    // net_open returns 0 here after opening both connections and logging in to POP. SMTP gets a
    // HELO with the host.
    EXPECT_EQ(net_open(&n), 0);
    EXPECT_EQ(net_send_quit(&n), 1);
    EXPECT_EQ(pop.lines(), (std::vector<std::string>{"user bob", "pass pw", "QUIT"}));
    EXPECT_EQ(smtp.lines(), (std::vector<std::string>{"HELO 127.0.0.1", "QUIT"}));
}

TEST_F(NetworkTest, LinesSplitAcrossReadsAndOverfullBuffer) {
    // The greeting comes in three writes and must be joined into one line. Then 1500 bytes arrive
    // with no line end.
    ScriptServer srv({say("200 he"), wait_ms(50), say("llo\r"), wait_ms(50), say("\n"), hear(),
                      say(std::string(1500, 'x')), hold()});
    net_set(&n, "127.0.0.1", srv.port(), NET_POPPASS);
    ASSERT_EQ(net_pop_smtp_open(&n, NET_POPPASS), 1);
    EXPECT_TRUE(any_contains(g_debug, "Server --> 200 hello"));
    // A reply that fills the buffer without a line end fails instead of overflowing.
    EXPECT_EQ(net_cmd(&n, NET_POPPASS, "user x"), 0);
    EXPECT_TRUE(any_contains(g_errors, "Failed to read responce from command {user x}"));
}

TEST_F(NetworkTest, SettingValuesAndErrorTexts) {
    // A null user gives NET_E_USER_ALLOC, and a null host gives NET_E_SET_ALLOC.
    EXPECT_EQ(net_set_user(&n, nullptr, "x"), 0);
    EXPECT_EQ(net_lasterror(&n), NET_E_USER_ALLOC);
    EXPECT_STREQ(net_texterror(&n), "Memory Allocation Error -- in net_set_user");
    EXPECT_EQ(net_set(&n, nullptr, 106, NET_POPPASS), 0);
    EXPECT_EQ(net_lasterror(&n), NET_E_SET_ALLOC);
    // Kind 3 is not POP, SMTP or POPPASS, so opening reports NET_E_NO_PORTS.
    EXPECT_EQ(net_set(&n, "host", 106, 3), 0);
    EXPECT_EQ(net_open(&n), NET_E_NO_PORTS);
    EXPECT_STREQ(net_texterror(&n), "Connection not POP/SMTP/POPPASS");
    EXPECT_EQ(net_change_pass(&n, "x"), 0);
    EXPECT_TRUE(any_contains(g_errors, "NET: Port for POPPASS has not been set"));
    // "abc" is not an IP address, so opening fails before any connection is made.
    net_set(&n, "abc", 106, NET_POPPASS);
    EXPECT_EQ(net_pop_smtp_open(&n, NET_POPPASS), 0);
    EXPECT_TRUE(any_contains(g_errors, "Could not open net -- IP Address not set {2}"));
    EXPECT_EQ(net_cmd(&n, NET_SMTP, "QUIT"), 1);  // a closed connection is harmless
    // Index 7 names no connection and is refused.
    EXPECT_EQ(net_read(&n, 7, nullptr, 0), 0);
    EXPECT_TRUE(any_contains(g_errors, "Incorrect port to read {7}"));
}

TEST(NetworkNoObject, EveryOperationFailsQuietly) {
    // With a null object, every call returns failure or the fixed "not defined" text instead of
    // crashing.
    EXPECT_EQ(net_init(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(net_open(nullptr), 0);
    EXPECT_EQ(net_change_pass(nullptr, "x"), 0);
    EXPECT_EQ(net_lasterror(nullptr), 1);
    EXPECT_STREQ(net_texterror(nullptr), "NET has not been defined");
}

TEST(NetworkDeathTest, UseBeforeInitEndsTheProcess) {
    // The threadsafe style runs the death test in a freshly started process, away from state left
    // by the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    network n;
    // Using a network object that was never passed to net_init ends the process with exit code 1.
    EXPECT_EXIT(net_open(&n), ::testing::ExitedWithCode(1), "Error Using Network before Init");
}

}  // namespace
