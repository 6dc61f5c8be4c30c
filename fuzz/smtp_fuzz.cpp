// The SMTP relay's side of sending one message, on both paths (the compose
// path on the process's server connection, the forward path on a socket of
// its own): greeting, EHLO and its AUTH line, LOGIN and PLAIN challenges,
// HELO, MAIL, every RCPT, DATA, the reply to the final "." and QUIT, each
// reply possibly of many lines. The input is everything the relay says,
// served on a loopback port.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/scripted_peer.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/send/smtp.h"

namespace {
void reset_sending() {
    tcp_close();
    net = NetState{};
    pop_reset();
    xu = UserData{};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case(reset_sending, [&] {
        xu.xuser = "alice@pop.example.test";
        xu.xpop_user[0] = "alice";
        xu.xpop_pass[0] = "alicepw";
        ini_set(I_SMTPHOST, "127.0.0.1");
        ini_set(I_SMTP_PORT, std::to_string(shared_peer().port()).c_str());
        ini_set(I_POP_TIMEOUT, "2");
        ini_set(I_DOMAIN, "example.test");
        if (size % 2) ini_set(I_SMTP_AUTH, size % 4 == 1 ? "true" : "plain");

        SmtpConn c;
        c.path = size % 3 == 0 ? SmtpPath::forward : SmtpPath::compose;
        SmtpRecipients r;
        r.to = "bob@example.test, Carol <carol@example.test>";
        r.cc = "dave@example.test";
        r.bcc = "erin@example.test";
        r.autocc = true;
        r.reply_addr = "alice@example.test";

        shared_peer().serve(std::string(fuzz_view(data, size)));
        if (smtp_start(c, "alice@example.test", r)) {
            const char body[] = "Subject: hi\r\n\r\nhello\r\n";
            smtp_write(c, body, sizeof body - 1);
            smtp_finish(c);
        }
        smtp_abort(c);
        tcp_close();
        shared_peer().finish();
    });
    return 0;
}
