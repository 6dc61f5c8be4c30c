// The SMTP dialogue against scripted servers for what a real one rarely does:
// the AUTH mechanisms offered, replies of several lines, a reply that never
// ends; and the site's recipient rules and daily limit.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/files.h"
#include "pop/script_server.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/message/headers.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/state.h"
#include "quillpad/send/smtp.h"

namespace {

class SmtpDialogue : public ::testing::Test {
protected:
    std::string logfile;
    void SetUp() override {
        char tmpl[] = "/tmp/qp_smtp_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        logfile = std::string(tmpl) + "/test.log";
        ini_clear();
        ini_set(I_SMTPHOST, "127.0.0.1");
        ini_set(I_DOMAIN, "example.test");
        // Read time-out of 5 seconds for SMTP replies; some cases below lower it.
        ini_set(I_POP_TIMEOUT, "5");
        g = RequestState{};
        g.gcl = true;
        qlog = LogState{};
        qlog.pre_ini = false;
        qlog.log_file = logfile;
        user_data_reset();
        pop_reset();
        net = NetState{};
        xu.xuser = "alice@pop.example.org";
        xu.xpop_user[0] = "alice";
        xu.xpop_pass[0] = "s3cret";
    }
    void TearDown() override {
        tcp_close();
        std::string dir = logfile.substr(0, logfile.rfind('/'));
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    // Points the SMTP port at the script server, opens the dialogue up to DATA with the given
    // recipients, and aborts a started dialogue so the connection is not left open; the result is
    // smtp_start's, 1 for success.
    int start(ScriptServer& s, SmtpPath path, const SmtpRecipients& r) {
        ini_set(I_SMTP_PORT, std::to_string(s.port()).c_str());
        pops.smtp_port = -1;
        SmtpConn c;
        c.path = path;
        int ok = smtp_start(c, "alice@example.test", r);
        if (ok) smtp_abort(c);
        return ok;
    }
};

// The server's side up to the first recipient, after a greeting.
std::vector<ScriptStep> accept_envelope(std::vector<ScriptStep> steps, int recipients = 1) {
    // Each command is one hear, which reads a client line, and one say, the server's answer: MAIL
    // FROM, then one RCPT per recipient, then DATA answered with 354.
    steps.push_back(hear());  // mail from
    steps.push_back(say("250 ok\r\n"));
    for (int i = 0; i < recipients; i++) {
        steps.push_back(hear());
        steps.push_back(say("250 ok\r\n"));
    }
    steps.push_back(hear());  // data
    steps.push_back(say("354 go on\r\n"));
    return steps;
}

// With both mechanisms offered LOGIN is used, answering the two 334 challenges with one encoded
// line each; with PLAIN alone, found in the last line of the reply, the credentials go in the AUTH
// line itself.
TEST_F(SmtpDialogue, AuthUsesLoginOrElsePlain) {
    struct Case {
        const char* offer;
        std::vector<ScriptStep> exchange;
        std::vector<std::string> client;  // what the client says after EHLO
    } cases[] = {
        {"250-AUTH PLAIN LOGIN\r\n250 HELP\r\n",
         {hear(), say("334 VXNlcm5hbWU6\r\n"), hear(), say("334 UGFzc3dvcmQ6\r\n"), hear(), say("235 ok\r\n")},
         {"AUTH LOGIN", "YWxpY2U=", "czNjcmV0"}},
        {"250-SIZE 1000\r\n250 AUTH PLAIN\r\n", {hear(), say("235 ok\r\n")}, {"AUTH PLAIN AGFsaWNlAHMzY3JldA=="}},
    };
    ini_set(I_SMTP_AUTH, "true");
    g.glog_send = true;  // every command written goes to the log
    for (const Case& c : cases) {
        std::vector<ScriptStep> steps = {say("220 hi\r\n"), hear(), say(std::string("250-server\r\n") + c.offer)};
        steps.insert(steps.end(), c.exchange.begin(), c.exchange.end());
        ScriptServer s(accept_envelope(steps));
        ASSERT_TRUE(s.ok());
        // 1 means the dialogue reached the 354 reply to DATA.
        EXPECT_EQ(start(s, SmtpPath::compose, {"bob@example.org", "", "", false, ""}), 1) << c.offer;
        std::vector<std::string> lines = s.lines();
        // EHLO comes first because AUTH needs it; then the AUTH lines, then MAIL FROM.
        ASSERT_GE(lines.size(), 1 + c.client.size());
        EXPECT_EQ(lines[0], "ehlo example.test");
        for (size_t i = 0; i < c.client.size(); i++) EXPECT_EQ(lines[1 + i], c.client[i]) << c.offer;
        EXPECT_EQ(lines[1 + c.client.size()], "mail from:<alice@example.test>");
    }
    // The credentials never reach the log.
    std::string log = test_files::read_file(logfile);
    // The log names the AUTH command but holds neither encoded answer nor the password.
    EXPECT_NE(log.find("-> AUTH LOGIN"), std::string::npos) << log;
    EXPECT_EQ(log.find("czNjcmV0"), std::string::npos);
    EXPECT_EQ(log.find("AGFsaWNlAHMzY3JldA"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// Relays that cannot give TLS where the site asks for STARTTLS: nothing more
// is written, so neither the login nor the message goes out in plain text.
TEST_F(SmtpDialogue, StarttlsRefusalsSendNothingMore) {
    // The usual offer: STARTTLS and AUTH, so only TLS stands between the client and its login.
    const std::string offer = "250-server\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n";
    struct Case {
        const char* name;
        const char* timeout;
        std::vector<ScriptStep> after_ehlo;
        const char* error;
        std::vector<std::string> client;
    } cases[] = {
        {"no STARTTLS", "2", {say("250-server\r\n250 AUTH LOGIN\r\n"), hold()},
         "does not offer STARTTLS, and this site requires TLS", {"ehlo example.test"}},
        {"STARTTLS refused", "2", {say(offer), hear(), say("454 TLS not available\r\n"), hold()},
         "W1: Send failed 454 TLS not available", {"ehlo example.test", "STARTTLS"}},
        {"plain text instead of a handshake", "2",
         {say(offer), hear(), say("220 go ahead\r\n"), say("250 this is no TLS\r\n"), hold()},
         "Secure connection to SMTP host 127.0.0.1:", {"ehlo example.test", "STARTTLS"}},
        {"silence instead of a handshake", "1", {say(offer), hear(), say("220 go ahead\r\n"), hold()},
         "no answer within the time allowed", {"ehlo example.test", "STARTTLS"}},
    };
    // STARTTLS is required and AUTH is on, so any line after a failed TLS start would send the
    // login in plain text.
    ini_set(I_SMTP_TLS, "starttls");
    ini_set(I_SMTP_AUTH, "true");
    for (const Case& c : cases) {
        // Cleared so the error text checked is only this case's.
        qlog.etext.clear();
        // The silence case waits 1 second instead of 2.
        ini_set(I_POP_TIMEOUT, c.timeout);
        std::vector<ScriptStep> steps = {say("220 hi\r\n"), hear()};
        steps.insert(steps.end(), c.after_ehlo.begin(), c.after_ehlo.end());
        ScriptServer s(steps);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(start(s, SmtpPath::compose, {"bob@example.org", "", "", false, ""}), 0) << c.name;
        EXPECT_NE(std::string(f_error_text()).find(c.error), std::string::npos) << c.name << ": " << f_error_text();
        // The client wrote only EHLO, or EHLO and STARTTLS: no AUTH and no MAIL FROM.
        EXPECT_EQ(s.lines(), c.client) << c.name;
    }
}

// Greeting and HELO replies of three lines each must be read whole, or each later reply would be
// taken for the one before; the compose and forward paths send the same commands.
TEST_F(SmtpDialogue, RepliesOfSeveralLinesKeepTheDialogueInStep) {
    for (SmtpPath path : {SmtpPath::compose, SmtpPath::forward}) {
        ScriptServer s(accept_envelope({say("220-hello\r\n220-there\r\n220 ready\r\n"), hear(),
                                        say("250-one\r\n250-two\r\n250 three\r\n")}, 2));
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(start(s, path, {"bob@example.org", "carol@example.org", "", false, ""}), 1);
        // HELO rather than EHLO, as AUTH is off here; one RCPT per recipient.
        std::vector<std::string> want = {"helo example.test", "mail from:<alice@example.test>",
                                         "rcpt to:<bob@example.org>", "rcpt to:<carol@example.org>", "data"};
        EXPECT_EQ(s.lines(), want);
    }
}

// A 421 greeting gets no line from the client; a 553 to MAIL FROM stops after two lines; a 550 to
// the first RCPT stops after three, so carol is never sent.
TEST_F(SmtpDialogue, RefusalsStopBeforeAnyRecipient) {
    struct Case { std::vector<ScriptStep> steps; const char* error; size_t client_lines; } cases[] = {
        {{say("421 busy\r\n")}, "W1: Send failed 421 busy", 0},
        {{say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), say("553 no such sender\r\n")},
         "W1: Send failed 553 no such sender", 2},
        {{say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n"), hear(), say("550 unknown\r\n")},
         "Rcpt to bob@example.org failed:550 unknown", 3},
    };
    for (const Case& c : cases) {
        qlog.etext.clear();
        ScriptServer s(c.steps);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(start(s, SmtpPath::compose, {"bob@example.org", "carol@example.org", "", false, ""}), 0);
        EXPECT_NE(std::string(f_error_text()).find(c.error), std::string::npos) << f_error_text();
        EXPECT_EQ(s.lines().size(), c.client_lines) << c.error;
    }
}

TEST_F(SmtpDialogue, AReplyThatNeverEndsIsNotWaitedFor) {
    std::string endless;
    // Each "220-" line announces another, so the reply never reaches its last line.
    for (int i = 0; i < 300; i++) endless += "220-more\r\n";
    ScriptServer s({say(endless), hold()});
    ASSERT_TRUE(s.ok());
    time_t t0 = time(nullptr);
    EXPECT_EQ(start(s, SmtpPath::compose, {"bob@example.org", "", "", false, ""}), 0);
    EXPECT_LT(time(nullptr) - t0, 4);  // well before the 5-second read time-out
}

TEST_F(SmtpDialogue, RecipientsAreCheckedBeforeTheyAreSent) {
    // Only addresses matching "*@example.org" may be sent to; bob's RCPT goes out and eve's is
    // refused before the client writes it, ending the dialogue with three lines.
    ini_set(I_VALID_TO, "*@example.org");
    ScriptServer s(accept_envelope({say("220 hi\r\n"), hear(), say("250 ok\r\n")}, 1));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(start(s, SmtpPath::compose, {"bob@example.org, eve@elsewhere.test", "", "", false, ""}), 0);
    EXPECT_NE(std::string(f_error_text()).find("invalid to address eve@elsewhere.test"), std::string::npos);
    std::vector<std::string> lines = s.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "rcpt to:<bob@example.org>");
    EXPECT_EQ(took("x@example.org"), 1);
    EXPECT_EQ(took("x@example.org.evil.test"), 0);
}

// With a limit of 3 and one send already counted today, two more pass and the fourth is refused,
// leaving the count at 3; a stored day that is not today starts the count again at 1.
TEST(SendLimits, DailyCountStartsAgainEachDay) {
    ini_clear();
    ini_set(I_MAX_SENDS, "3");
    user_data_reset();
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    // The stored day is tm_yday + 1, from 1 to 366.
    xu.xsend_day = t.tm_yday + 1;
    xu.xsends = 1;
    EXPECT_EQ(too_many_sends(), 0);
    EXPECT_EQ(too_many_sends(), 0);
    EXPECT_EQ(too_many_sends(), 1);  // the fourth of the day
    EXPECT_EQ(xu.xsends, 3);
    // 100 is not a multiple of 366, so this day is never today's.
    xu.xsend_day = (t.tm_yday + 100) % 366 + 1;  // counted on another day
    EXPECT_EQ(too_many_sends(), 0);
    EXPECT_EQ(xu.xsends, 1);
    EXPECT_EQ(xu.xsend_day, t.tm_yday + 1);
}

}  // namespace
