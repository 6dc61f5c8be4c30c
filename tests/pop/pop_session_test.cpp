// The POP3 session against the harness's fake server: login, busy retry,
// refusals, silence, message identity by UIDL or by headers, deletion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pop/pop_session_fake.h"
#include "pop/script_server.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/template/vars.h"

namespace {

// This reads the whole file into a string. If the file cannot be opened, the string is empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PopSessionTest : public ::testing::Test {
protected:
    std::string log_path;
    // SetUp resets the settings, the user, the session and the error text. It sends the log to a
    // new file from mkstemp so each test reads only its own lines.
    void SetUp() override {
        ini_clear();
        user_data_reset();
        pop_reset();
        qlog.etext.clear();
        qlog.dodebug = true;
        qlog.pre_ini = false;
        char tmpl[] = "/tmp/qp_pop_XXXXXX";
        ASSERT_NE(mkstemp(tmpl), -1);
        log_path = tmpl;
        qlog.log_file = log_path;
        ini_set(I_POP_TIMEOUT, "2");
        ini_set(I_POP_RETRY, "0");
        // The short timeout keeps silent-server cases to about two seconds; TearDown restores 30.
        net.pop_timeout = 2;
        xu.xuser = "alice@127.0.0.1";
        xu.xpop_name[0] = "127.0.0.1";
        xu.xpop_user[0] = "alice";
        xu.xpop_pass[0] = "alicepw";
    }
    void TearDown() override {
        pop_close();
        remove(log_path.c_str());
        ini_clear();
        net.pop_timeout = 30;
        qlog.etext.clear();
    }
    void use(const FakePopProcess& fake) {
        ASSERT_GT(fake.port(), 0);
        // The fake's port goes into the port setting.
        ini_set(I_PORT, std::to_string(fake.port()).c_str());
        pops.port0 = -1;
    }
    std::string errors() const { return f_error_text(); }
    std::string log() const { return slurp(log_path); }
};

TEST_F(PopSessionTest, LogsInAndKeepsTheFingerprint) {
    FakePopProcess fake(R"({"messages": ["Subject: a\n\nx\n"]})");
    use(fake);
    ASSERT_EQ(pop_open(0), 1) << errors();
    // Logging in leaves a non-empty xpass_crypt.
    EXPECT_FALSE(pops.xpass_crypt.empty());
    EXPECT_EQ(pop_open(0), 1);  // open already: reused
    EXPECT_NE(log().find("Pop already open"), std::string::npos);
    pop_close();
    // After closing, the socket is below zero.
    EXPECT_LT(net.sk, 0);
}

TEST_F(PopSessionTest, WrongPasswordIsRefusedAtOnce) {
    FakePopProcess fake("{}");
    use(fake);
    ini_set(I_POP_RETRY, "1");
    xu.xpop_pass[0] = "wrong";
    // Retries are allowed, but a refused password fails at once with W10 and W11 and sets gbad.
    EXPECT_EQ(pop_open(0), 0);
    EXPECT_TRUE(pops.gbad);
    EXPECT_NE(errors().find("W10: Cannot login to host (127.0.0.1:"), std::string::npos) << errors();
    EXPECT_NE(errors().find("W11: User or Password incorrect for alice (-ERR authentication failed)"),
              std::string::npos)
        << errors();
    EXPECT_EQ(log().find("retrying"), std::string::npos);  // no second attempt
}

TEST_F(PopSessionTest, BusyServerIsTriedAgain) {
    FakePopProcess fake(R"({"busy": 1})");
    use(fake);
    ini_set(I_POP_RETRY, "1");
    // The first attempt gets a busy reply. The single retry allowed then logs in.
    EXPECT_EQ(pop_open(0), 1) << errors() << log();
    EXPECT_NE(log().find("pop connection failed for alice (-ERR [IN-USE] Mailbox busy, try again) retrying"),
              std::string::npos);
}

TEST_F(PopSessionTest, BusyWithoutRetriesLeftFails) {
    FakePopProcess fake(R"({"busy": 1})");
    use(fake);
    // SetUp allows no retries, so a busy mailbox fails with W11.
    EXPECT_EQ(pop_open(0), 0);
    EXPECT_NE(errors().find("W11"), std::string::npos);
}

TEST_F(PopSessionTest, SilentServers) {
    struct Case { const char* what; const char* json; const char* want; } cases[] = {
        {"no greeting", R"({"no_greeting": true})", "W12: No initial response from POP host"},
        {"the reply to the password never comes", R"({"hang_on": "PASS"})", "W11"},
    };
    // Each case clears the error text and the session, so one case's errors cannot satisfy the
    // next.
    for (const auto& c : cases) {
        qlog.etext.clear();
        pop_reset();
        FakePopProcess fake(c.json);
        use(fake);
        EXPECT_EQ(pop_open(0), 0) << c.what;
        EXPECT_NE(errors().find("E27: Timeout reading from pop/smtp server"), std::string::npos) << c.what;
        // Every case times out with E27. Each case also has its own message: W12 when there is no
        // greeting, W11 when the password gets no reply.
        EXPECT_NE(errors().find(c.want), std::string::npos) << c.what << ": " << errors();
        pop_close();
    }
}

TEST_F(PopSessionTest, DuplicateUidlsKeepTheLowerNumber) {
    FakePopProcess fake(
        R"({"messages": ["Subject: 1\n\na\n", "Subject: 2\n\nb\n", "Subject: 3\n\nc\n"], "uidls": ["same", "other", "same"]})");
    use(fake);
    ASSERT_EQ(pop_open(0), 1) << errors();
    // get_uidl returns the number of messages, 3. Both copies of "same" stay in the map, but
    // find_uidl gives the lower number, 1, and an unknown identity gives -1.
    EXPECT_EQ(get_uidl(), 3);
    EXPECT_EQ(pops.map_uidl[1], "same");
    EXPECT_EQ(pops.map_uidl[3], "same");
    EXPECT_EQ(find_uidl("same"), 1);
    EXPECT_EQ(find_uidl("other"), 2);
    EXPECT_EQ(find_uidl("none"), -1);
    EXPECT_NE(log().find("Faulty POP: Duplicate uidl msgs 1,3,same"), std::string::npos);
    EXPECT_EQ(get_uidl(), 3);  // once per connection
}

TEST_F(PopSessionTest, WithoutUidlIdentitiesComeFromHeaders) {
    FakePopProcess fake(
        R"({"uidl": false, "messages": ["Message-ID: <a.1@x.org>\nSubject: 1\n\nbody\n", "Date: Tue, 1 Oct 2024 10:00:00 +0000\nSubject: 2\n\nbody\n"]})");
    use(fake);
    ASSERT_EQ(pop_open(0), 1) << errors();
    // Without UIDL, identities are built from the Message-ID or, without one, from the Date
    // header, with punctuation turned into underscores. A warning is stored in the "nouidl"
    // variable.
    EXPECT_EQ(get_uidl(), 2);
    EXPECT_STREQ(var_find("nouidl"), "WARNING: you should use a pop server that supports UIDL");
    EXPECT_EQ(pops.map_uidl[1], "_a_1@x_org_");
    EXPECT_EQ(pops.map_uidl[2], "Tue_1Oct202410_00_00_0000");
    EXPECT_EQ(find_uidl("_a_1@x_org_"), 1);
}

TEST_F(PopSessionTest, DeleteByIdentity) {
    FakePopProcess fake(R"({"messages": ["Subject: 1\n\na\n", "Subject: 2\n\nb\n"], "uidls": ["u1", "u2"]})");
    use(fake);
    // With remote false nothing is deleted and 0 comes back. With remote true, u2 is found as
    // message 2 and deleted.
    EXPECT_EQ(r_delpop(false, "u2"), 0);  // kept on the server only when remote
    EXPECT_EQ(r_delpop(true, "u2"), 1) << errors();
    EXPECT_NE(log().find("Deleting message 2 u2"), std::string::npos);
    EXPECT_EQ(r_delpop(true, "gone"), 0);
    // An identity the server does not list fails and reports the missing message.
    EXPECT_NE(errors().find("Message not found on pop server (gone) maybe it has been deleted"), std::string::npos);
}

TEST_F(PopSessionTest, NoUserNameFallsBackToEntryZero) {
    FakePopProcess fake("{}");
    use(fake);
    xu.xpop_name[2] = "127.0.0.1";
    xu.xpop_port[2] = std::to_string(fake.port());
    // Entry 2 has a host and port but no user name, so the session falls back to entry 0 and both
    // current-entry fields become 0.
    EXPECT_EQ(pop_open(2), 1) << errors();
    EXPECT_EQ(pops.curpop, 0);
    EXPECT_EQ(xu.xpop_cur, 0);
}

TEST_F(PopSessionTest, InvalidHostIsRefused) {
    ini_set(I_VALID_POP, "*.example.org");
    // The valid-host pattern does not match the loopback host, so it is refused.
    EXPECT_EQ(pop_open(0), 0);
    EXPECT_NE(errors().find("Invalid POP host 127.0.0.1"), std::string::npos);
}

// Servers that cannot give TLS where the site asks for it: the session ends
// before the user name or password is written, with the reason given.
TEST_F(PopSessionTest, TlsRefusalsEndTheSessionBeforeTheLogin) {
    struct Case {
        const char* name;
        const char* mode;
        const char* timeout;
        std::vector<ScriptStep> steps;
        const char* error;  // empty: the login goes on
        std::vector<std::string> client;
    } cases[] = {
        {"no STLS", "starttls", "2", {say("+OK ready\r\n"), hear(), say("-ERR unknown command\r\n"), hold()},
         "does not offer STLS, and this site requires TLS", {"stls"}},
        {"plain text instead of a handshake", "starttls", "2",
         {say("+OK ready\r\n"), hear(), say("+OK begin TLS\r\n"), say("+OK this is no TLS\r\n"), hold()},
         "Secure connection to POP host 127.0.0.1:", {"stls"}},
        {"silence instead of a handshake", "starttls", "1",
         {say("+OK ready\r\n"), hear(), say("+OK begin TLS\r\n"), hold()}, "no answer within the time allowed",
         {"stls"}},
        {"a plain server where TLS comes first", "tls", "2", {say("+OK ready\r\n"), hold()},
         "Secure connection to POP host 127.0.0.1:", {}},
    };
    // Each case resets the session, sets the TLS mode and timeout, and expects failure without the
    // refused flag. At most "stls" reaches the server, never user or pass.
    for (const Case& c : cases) {
        qlog.etext.clear();
        pop_reset();
        ini_set(I_POP_TLS, c.mode);
        ini_set(I_POP_TIMEOUT, c.timeout);
        ScriptServer s(c.steps);
        ASSERT_TRUE(s.ok());
        ini_set(I_PORT, std::to_string(s.port()).c_str());
        EXPECT_EQ(pop_open(0), 0) << c.name;
        EXPECT_NE(std::string(f_error_text()).find(c.error), std::string::npos) << c.name << ": " << f_error_text();
        EXPECT_FALSE(pops.refused) << c.name;  // not the password's fault
        pop_close();
        EXPECT_EQ(s.lines(), c.client) << c.name;
    }
    // Where the site allows it, a server without STLS is used as it is.
    qlog.etext.clear();
    pop_reset();
    ini_set(I_POP_TLS, "starttls");
    ini_set(I_TLS_OPTIONAL, "true");
    ScriptServer s({say("+OK ready\r\n"), hear(), say("-ERR unknown command\r\n"), hear(), say("+OK\r\n"), hear(),
                    say("+OK in\r\n"), hear(), say("+OK bye\r\n")});
    ASSERT_TRUE(s.ok());
    ini_set(I_PORT, std::to_string(s.port()).c_str());
    EXPECT_EQ(pop_open(0), 1) << f_error_text();
    pop_close();
    std::vector<std::string> want = {"stls", "user alice", "pass alicepw", "quit"};
    EXPECT_EQ(s.lines(), want);
}

TEST(PopHosts, Choice) {
    ini_clear();
    user_data_reset();
    pop_reset();
    ini_set(I_POPHOST, "new.example.org");
    ini_set(I_ORIGINAL_POPHOST, "old.example.org");
    xu.xpop_name[0] = "old.example.org";
    // An entry 0 host equal to the original host setting is replaced by the current setting.
    EXPECT_EQ(get_host(0), "new.example.org");
    xu.xpop_name[1] = "old.example.org";
    EXPECT_EQ(get_host(1), "old.example.org");  // only entry 0 is renamed
    EXPECT_EQ(get_host(2), "new.example.org");  // empty entry: the setting

    // A port that is not set defaults to 110. An entry's own port wins when it is set.
    EXPECT_EQ(pop_port(0), 110);
    xu.xpop_port[1] = "995";
    EXPECT_EQ(pop_port(1), 995);
    EXPECT_EQ(pop_port(3), 110);
    EXPECT_EQ(pop_sport(1), "995");
    ini_set(I_PORT, "1110");
    // For an entry without a port, the port setting comes before the 110 default.
    EXPECT_EQ(pop_sport(3), "1110");  // empty entry port: the setting first

    ini_set(I_SMTPHOST, "$pophost");
    xu.xpop_cur = 1;
    // "$pophost" expands to the host of the current entry, here entry 1.
    EXPECT_EQ(get_smtphost(), "old.example.org");
    ini_set(I_SMTP_PORT, "");
    // An empty SMTP port gives 25.
    EXPECT_EQ(get_smtp_port(), 25);

    ini_set(I_DOMAIN, "$pophost");
    EXPECT_EQ(get_domain(), "old.example.org");
    // A domain set explicitly overrides the "$pophost" setting.
    set_domain("typed.example.net");
    EXPECT_EQ(get_domain(), "typed.example.net");

    // no_trash is true for an empty value and for "true" in either case, and false for "false".
    struct Case { const char* v; bool want; } trash[] = {{"", true}, {"true", true}, {"TRUE", true}, {"false", false}};
    for (auto& c : trash) {
        ini_set(I_NO_TRASH, c.v);
        EXPECT_EQ(no_trash(), c.want) << c.v;
    }
    std::string t = "text \t\r\n";
    // trim strips trailing spaces, tabs, carriage returns and newlines.
    EXPECT_EQ(trim(t), "text");
    // This suite has no fixture, so it resets the settings and session it changed.
    ini_clear();
    user_data_reset();
    pop_reset();
}

TEST(PopHosts, PopidFindsExactEntries) {
    user_data_reset();
    xu.xpop_name[3] = "h";
    xu.xpop_user[3] = "u";
    EXPECT_EQ(popid("h", "u"), 3);
    // popid needs an exact match of host and user; a host differing only in case gives -1.
    EXPECT_EQ(popid("H", "u"), -1);
    user_data_reset();
}

}  // namespace
