// The SMTP dialogue of both sending paths, from the connection to DATA and
// from the final "." to QUIT.
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "quillpad/account/login.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/message/headers.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/pop/tls_policy.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/outgoing.h"
#include "quillpad/send/smtp.h"

namespace {

constexpr size_t kReplyMax = 1999;
constexpr int kReplyLinesMax = 200;  // lines of one reply

// A value for an error text: one line (the error page encodes it).
std::string shown(std::string_view v) { return header_clean(v); }

bool compose(const SmtpConn& c) { return c.path == SmtpPath::compose; }

bool accepted(const SmtpConn& c) { return c.code >= 200 && c.code < 400; }

// Reads one line from the connection's own socket into net.reason.
int own_readln(SmtpConn& c) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(net_pop_timeout());
    for (;;) {
        size_t crlf = c.rest.find('\n');
        if (crlf != std::string::npos) {
            std::string line = c.rest.substr(0, crlf);
            c.rest.erase(0, crlf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            net.reason = line.substr(0, kReplyMax);
            return 1;
        }
        if (c.rest.size() > kReplyMax) {  // a reply line without end: take what came
            net.reason = c.rest.substr(0, kReplyMax);
            c.rest.clear();
            return 1;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        char buf[512];
        int n = tsocket_read_ms(c.fd, buf, sizeof buf, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (n <= 0) {
            if (n == TS_TIMEOUT) imsg("SMTP Socket timeout error\n");
            else if (n == TS_CLOSED) imsg("SMTP Socket closed\n");
            else imsg("Error reading from smtp (%s)\n", tcperror());
            net.reason.clear();
            return 0;
        }
        c.rest.append(buf, static_cast<size_t>(n));
    }
}

// Sends one command line.
bool command(SmtpConn& c, const std::string& line) {
    if (!smtp_write(c, (line + "\r\n").data(), line.size() + 2)) return false;
    return smtp_reply(c) == 1;
}

// The texts each path reports a refusal with, and what the refusal text
// is given: the address, the server's reply, both, or nothing.
enum class Args { addr, reply, addr_reply, none };
struct Texts {
    const char* invalid;  // the site's rules or the address's form refuse it (given the address)
    const char* refused;  // the server refused "rcpt to"
    Args args;
};
// list: 0 To, 1 Cc, 2 Bcc, 3 the copy to the sender.
Texts texts_for(SmtpPath path, int list) {
    static const Texts compose_texts[] = {
        {"Send failed: invalid to address %s", "Rcpt to %s failed:%s\n", Args::addr_reply},
        {"Send failed: invalid to address %s", "W1: Send failed %s\n", Args::reply},
        {"Send failed: invalid to address %s", "W1: Send failed %s\n", Args::reply},
        {"Send failed: invalid to address %s", "auto cc to sender %s failed %s", Args::addr_reply},
    };
    static const Texts forward_texts[] = {
        {"W6: Send failed: invalid to address %s\n", "W7: Didn't like to address %s\n", Args::addr},
        {"W8: Send failed: invalid to address %s\n", "W7: Didn't like to addr %s\n", Args::addr},
        {"Send failed: invalid to address %s", "didn't like from", Args::none},
        {"Send failed: invalid to address %s", "auto cc to sender %s failed %s", Args::addr_reply},
    };
    return (path == SmtpPath::compose ? compose_texts : forward_texts)[list];
}

// Sends "rcpt to" for every address of one list. -1 after a refusal was
// reported, else the number of addresses accepted.
int send_list(SmtpConn& c, int list, const std::vector<AddrItem>& items) {
    const Texts t = texts_for(c.path, list);
    int ok = 0;
    for (const AddrItem& item : items) {
        const std::string& addr = item.addr;
        if (!item.ok || !addr_sendable(addr) || !took(addr)) {
            f_error(lang_get(t.invalid), shown(item.text).c_str());
            return -1;
        }
        if (xu.xautoadd) user_addfrom(1, item.text);
        if (xu.xautoadda) user_addfroma(item.text);
        if (too_many_sends()) {
            f_error(lang_get("send failed not allowed > %d messages in 1 day"), atoi(wm_ini_get(I_MAX_SENDS)));
            return -1;
        }
        if (!command(c, "rcpt to:<" + addr + ">") || !accepted(c)) {
            const char* text = lang_get(t.refused);
            switch (t.args) {
            case Args::addr: f_error(text, shown(addr).c_str()); break;
            case Args::reply: f_error(text, shown(net.reason).c_str()); break;
            case Args::addr_reply: f_error(text, shown(addr).c_str(), shown(net.reason).c_str()); break;
            case Args::none: f_error("%s", text); break;
            }
            return -1;
        }
        ok++;
    }
    return ok;
}

// Reports a refused step: W1 with the reply on the compose path.
int refused(SmtpConn& c, const char* forward_text) {
    if (compose(c)) f_error(lang_get("W1: Send failed %s\n"), shown(net.reason).c_str());
    else if (forward_text) f_error(lang_get(forward_text), shown(net.reason).c_str());
    smtp_abort(c);
    return 0;
}

// TLS could not be had: nothing (no password, no message) has been sent.
int tls_refused(SmtpConn& c, const char* text, const std::string& host, int port, const std::string& why) {
    if (why.empty()) f_error(lang_get(text), shown(host).c_str(), port);
    else f_error(lang_get(text), shown(host).c_str(), port, shown(why).c_str());
    smtp_abort(c);
    return 0;
}

constexpr const char* kTlsRefused = "Secure connection to SMTP host %s:%d refused: %s. Nothing was sent.\n";

// STARTTLS after the greeting. What the server said before the handshake is
// dropped, so nothing said in plain text can pass for an answer under TLS.
// False after the refusal was reported.
bool smtp_starttls(SmtpConn& c, const std::string& host, int port, const TlsPolicy& tls) {
    SmtpCaps caps;
    if (!smtp_ehlo(c, header_clean(get_domain()), caps)) return refused(c, nullptr);
    if (!caps.starttls || c.code < 200 || c.code > 299) {
        if (tls.optional) {
            imsg("SMTP host %s offers no STARTTLS: going on without TLS\n", host.c_str());
            return true;
        }
        return tls_refused(c, "SMTP host %s:%d does not offer STARTTLS, and this site requires TLS. Nothing was sent.\n",
                           host, port, "");
    }
    if (!command(c, "STARTTLS") || c.code != 220) return refused(c, nullptr);
    c.rest.clear();
    if (compose(c)) readln_clear();
    std::string why;
    if (!tcp_start_tls(c.fd, host, tls.options, why)) return tls_refused(c, kTlsRefused, host, port, why);
    return true;
}

}  // namespace

int smtp_reply_line(SmtpConn& c) {
    int got = compose(c) ? readln() : own_readln(c);
    c.code = got ? atoi(net.reason.c_str()) : 0;
    if (got) imsg("response: %s\n", net.reason.c_str());
    return got;
}

int smtp_reply(SmtpConn& c) {
    // The whole reply, continuation lines included, so that the next
    // command's reply is never read in its place; a server that never ends
    // its reply is not waited for beyond kReplyLinesMax lines.
    int got = smtp_reply_line(c);
    for (int n = 1; got && net.reason.size() >= 4 && net.reason[3] == '-'; n++) {
        if (n >= kReplyLinesMax) {
            imsg("SMTP reply longer than %d lines\n", kReplyLinesMax);
            c.code = 0;
            return 0;
        }
        got = smtp_reply_line(c);
    }
    return got;
}

bool smtp_write(SmtpConn& c, const char* data, size_t len) {
    if (c.fd < 0) return false;
    if (tcp_write(c.fd, data, len)) return true;
    c.fd = -1;  // closed by the writer
    if (compose(c)) net.sk = -1;
    return false;
}

void smtp_abort(SmtpConn& c) {
    if (c.fd >= 0) {
        if (compose(c)) tcp_close();
        else tcp_close_fd(c.fd);
    }
    c.fd = -1;
    c.rest.clear();
    if (compose(c)) readln_clear();
}

std::vector<AddrItem> smtp_addresses(std::string_view list) { return split_addr_list(fix_local(header_clean(list))); }

std::string envelope_sender(std::string_view reply_address) {
    std::string addr;
    if (ini_true(I_FIX_FROM)) addr = login_at_domain();
    else addr = addr_only(reply_address);
    if (size_t at = addr.find('@'); ini_true(I_FIX_FROM) && at != std::string::npos && addr.find('@', at + 1) != std::string::npos)
        addr = addr.substr(0, addr.find('@')) + "@" + get_domain();
    return addr_sendable(addr) ? addr : std::string();
}

int smtp_start(SmtpConn& c, const std::string& envelope_from, const SmtpRecipients& r) {
    const std::string host = get_smtphost();
    const int port = get_smtp_port();
    if (!compose(c)) imsg("Open smtp host %s\n", host.c_str());
    int err = 0;
    c.fd = tcp_openx(host.c_str(), port, &err);
    if (c.fd < 0) {
        f_error(lang_get("Cannot connect to SMTP host (%s:%d:%d) %s"), shown(host).c_str(), port, net.werrno, g.gbr.c_str());
        imsg("Is that the right smtp host? if not modify config file (%s)\n", ini.config_file.c_str());
        return 0;
    }
    c.rest.clear();
    if (compose(c)) {
        net.sk = c.fd;
        readln_clear();
    }
    const TlsPolicy tls = smtp_tls_policy();
    if (tls.mode == TlsMode::tls) {
        std::string why;
        if (!tcp_start_tls(c.fd, host, tls.options, why)) return tls_refused(c, kTlsRefused, host, port, why);
    }
    if (!smtp_reply(c) || !accepted(c)) return refused(c, nullptr);
    if (tls.mode == TlsMode::starttls && !smtp_starttls(c, host, port, tls)) return 0;

    const std::string domain = header_clean(get_domain());
    const std::string auth = wm_ini_get(I_SMTP_AUTH);
    bool authed = false;
    // Both paths authenticate: a relay that asks for it would refuse forwards too.
    if (ini_true(I_SMTP_AUTH) || strcasecmp(auth.c_str(), "plain") == 0) authed = smtp_auth(c);
    if (c.fd < 0) return refused(c, nullptr);
    if (!authed) {
        if (!compose(c)) imsg("r_forward, helo\n");
        if (!command(c, "helo " + domain) || !accepted(c)) return refused(c, nullptr);
    }

    if (envelope_from.empty()) {
        f_error(lang_get("Send failed: invalid from address %s"), "");
        smtp_abort(c);
        return 0;
    }
    if (!command(c, "mail from:<" + envelope_from + ">") || !accepted(c))
        return refused(c, "didn't like from resposne (%s)");

    std::vector<AddrItem> to = smtp_addresses(r.to);
    if (to.empty()) {
        if (compose(c)) f_error(lang_get("No valid to addresses %s\n"), shown(r.to).c_str());
        else f_error("%s", lang_get("To: must be specified"));
        smtp_abort(c);
        return 0;
    }
    const std::vector<AddrItem> lists[] = {to, smtp_addresses(r.cc), smtp_addresses(r.bcc),
                                           r.autocc ? smtp_addresses(r.reply_addr) : std::vector<AddrItem>{}};
    g.ui_changed = true;  // the send counters
    for (int i = 0; i < 4; i++) {
        if (send_list(c, i, lists[i]) < 0) {
            smtp_abort(c);
            return 0;
        }
    }
    if (!command(c, "data") || c.code != 354) return refused(c, "smtp error %s");
    return 1;
}

int smtp_finish(SmtpConn& c) {
    if (!smtp_write(c, ".\r\n", 3) || !smtp_reply(c) || !accepted(c)) {
        std::string why = net.reason;
        smtp_abort(c);
        net.reason = why;
        return 0;
    }
    std::string accepted_reply = net.reason;
    if (command(c, "quit") && !accepted(c)) imsg("quit refused: %s\n", net.reason.c_str());
    smtp_abort(c);
    net.reason = accepted_reply;
    return 1;
}
