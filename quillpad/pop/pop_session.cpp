// Opening, logging in and closing the POP3 session of one request.
#include "quillpad/pop/pop_session.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lib/wild.h"
#include "quillpad/account/session_rules.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/pop/tls_policy.h"
#include "quillpad/request/state.h"

PopState pops;

namespace {

int setting_int(int key, int dflt) {
    const char* v = wm_ini_get(key);
    return *v ? atoi(v) : dflt;
}

// A refused certificate or handshake: the server is not trusted, so the
// session ends before a user name or password could go out.
void tls_refused(const std::string& host, int port, const std::string& why) {
    f_error(lang_get("Secure connection to POP host %s:%d refused: %s. The password was not sent.\n"), host.c_str(),
            port, why.c_str());
    tcp_close();
    readln_clear();
}

// With TLS from the first byte, the handshake comes before the greeting.
bool pop_tls_first(const std::string& host, int port) {
    TlsPolicy tls = pop_tls_policy();
    if (tls.mode != TlsMode::tls) return true;
    std::string why;
    if (tcp_start_tls(net.sk, host, tls.options, why)) return true;
    tls_refused(host, port, why);
    return false;
}

// With STLS, the switch comes right after the greeting; whatever the server
// sent before the handshake is dropped, so nothing said in plain text can
// pass for an answer given under TLS.
bool pop_stls(const std::string& host, int port) {
    TlsPolicy tls = pop_tls_policy();
    if (tls.mode != TlsMode::starttls) return true;
    readln_flush();
    tcp_printf(net.sk, "stls\r\n");
    if (!readok()) {
        if (tls.optional && net.sk >= 0) {
            imsg("POP host %s offers no STLS (%s): going on without TLS\n", host.c_str(), net.reason.c_str());
            return true;
        }
        f_error(lang_get("POP host %s:%d does not offer STLS, and this site requires TLS. The password was not sent.\n"),
                host.c_str(), port);
        tcp_close();
        readln_clear();
        return false;
    }
    readln_clear();
    std::string why;
    if (tcp_start_tls(net.sk, host, tls.options, why)) return true;
    tls_refused(host, port, why);
    return false;
}

// Connects to host:port; on failure reports why (DNS or connect) and logs the
// system error; a reconnect after a busy refusal words it as the retry does.
bool pop_connect(const std::string& host, int port, bool retrying) {
    int dns_error = 0;
    int s = tcp_openx(host.c_str(), port, &dns_error);
    if (s >= 0) {
        net.sk = s;
        return pop_tls_first(host, port);
    }
    if (dns_error == 1) f_error(lang_get("DNS lookup for POP host %s failed"), host.c_str());
    else if (retrying) f_error(lang_get("Cannot connect to POP host %s\n"), host.c_str());
    else f_error(lang_get("Cannot connect to POP host %s:%d"), host.c_str(), port);
    imsg(retrying ? "Can't connect to POP host %s Error: %d:%s" : "Cannot connect to POP host %s Error: %d:%s",
         host.c_str(), net.werrno, tcperror());
    return false;
}

// Reads the greeting and does the user/pass exchange once. Returns 1 when
// logged in, 0 when refused, -1 when the attempt may be retried, -2 when
// TLS failed (nothing was sent).
int pop_login_once(const std::string& host, int port, const std::string& user, const std::string& pass, int delay,
                   const std::string& busy) {
    if (!readln()) {
        f_error("%s", lang_get("W12: No initial response from POP host"));
        return -1;
    }
    if (!pop_stls(host, port)) return -2;
    readln_flush();
    tcp_printf(net.sk, "user %s\r\n", user.c_str());
    if (!readok()) return -1;
    tcp_printf(net.sk, "pass %s\r\n", pass.c_str());
    if (delay > 0) {
        imsg("++ adding delay of %d secs", delay);
        sleep(static_cast<unsigned>(delay));
    }
    if (readok()) return 1;
    if (net.reason.empty() || (!busy.empty() && net.reason.find(busy) != std::string::npos)) return -1;
    return 0;
}

}  // namespace

void pop_reset() {
    pops.curpop = -1;
    pops.map_uidl.clear();
    pops.nstat_done = false;
    pops.nstat = 0;
    pops.nxov = 0;
    pops.gbad = false;
    pops.refused = false;
    pops.xdomain_set.clear();
    pops.port0 = -1;
    pops.smtp_port = -1;
    pops.xpass_crypt.clear();
}

int pop_open(int n) {
    int retries = setting_int(I_POP_RETRY, 1);
    int delay = setting_int(I_POP_DELAY, 0);
    std::string busy = wm_ini_get(I_POP_BUSY);
    if (busy.empty()) busy = "try again";
    if (n < 0 || n >= MAX_POP) n = 0;

    if (net.sk >= 0 && pops.curpop == n) {
        imsg("Pop already open\n");
        return 1;
    }
    if (net.sk >= 0) pop_close();  // another entry's session: end it first
    if (!net_pop_talk_begin()) {
        imsg("pop_open: the POP3 conversation of this request has used its time");
        return 0;
    }
    pops.curpop = n;

    std::string host = get_host(n);
    int port = pop_port(n);
    imsg("Open socket to %s:%d\n", host.c_str(), port);
    const char* valid = wm_ini_get(I_VALID_POP);
    if (*valid && !list_match(valid, host)) {
        f_error(lang_get("Invalid POP host %s\n"), host.c_str());
        return 0;
    }
    if (!pop_connect(host, port, false)) return 0;

    if (xu.xuser.empty()) {
        f_error("%s", lang_get("Username or password failed\n"));
        return 0;
    }
    if (xu.xpop_user[n].empty()) {
        if (n != 0 && !xu.xpop_user[0].empty()) {
            imsg("pop_open: No username for pophost %d reverting to %s", n, xu.xpop_user[0].c_str());
            n = 0;
            pops.curpop = 0;
            xu.xpop_cur = 0;
        } else {
            imsg("pop_open: No username for pophost %d and no pophost[0] setting", n);
            f_error("%s", lang_get("Username or password failed - pophost settings invalid"));
            return 0;
        }
    }
    const std::string& user = xu.xpop_user[n];
    const std::string& pass = xu.xpop_pass[n];

    int attempts = (retries < 0 ? 0 : retries) + 1;
    pops.refused = false;
    for (int attempt = 1;; attempt++) {
        int r = pop_login_once(host, port, user, pass, delay, busy);
        if (r == 1) {
            pops.xpass_crypt = pass_encrypt(pass);
            return 1;
        }
        if (r == -2) return 0;
        // A server that answers with a refusal (not "busy") was reached.
        pops.refused = r == 0 || (!net.reason.empty() && net.reason[0] == '-' &&
                                  (busy.empty() || net.reason.find(busy) == std::string::npos));
        if (r == 0 || attempt >= attempts) break;
        imsg("pop connection failed for %s (%s) retrying...\n", user.c_str(), net.reason.c_str());
        pop_close();
        sleep(2);
        pops.curpop = n;
        if (!pop_connect(host, port, true)) return 0;
    }

    pops.gbad = true;
    if (!ini_true(I_HIDE_HOST) && !g.gcl)
        f_error(lang_get("W10: Cannot login to host (%s:%d) \n"), host.c_str(), port);
    if (!user.empty())
        f_error(lang_get("W11: User or Password incorrect for %s (%s)\n"), user.c_str(), net.reason.c_str());
    else
        f_error("%s", lang_get("User or Password incorrect and NULL"));
    if (pass.empty()) f_error("%s", lang_get("Zero length password"));
    return 0;
}

void pop_close() {
    if (net.sk < 0) {
        net_pop_talk_end();
        return;
    }
    imsg("Pop quit and close\n");
    tcp_printf(net.sk, "quit\r\n");
    if (net.sk >= 0 && !net.pop_expired) {
        // A closed or silent server must not turn the end of a request into
        // an error page: read the reply without reporting.
        if (!readok() && !net.reason.empty())
            imsg("pop_close: Invalid response to quit: %s\n", net.reason.c_str());
    }
    tcp_close();
    net.sk = -1;
    readln_clear();
    pops.nstat_done = false;
    net_pop_talk_end();
}

int pop_open_check(const char* user, const char* pass, const char* host, int port) {
    if (!user || !*user) {
        imsg("Null username for pop_open_check of domain %s", host ? host : "");
        return 0;
    }
    std::string h = host ? host : "";
    imsg("Open socket to %s:%d\n", h.c_str(), port);
    int dns_error = 0;
    int s = tcp_openx(h.c_str(), port, &dns_error);
    if (s < 0) {
        if (dns_error == 1) f_error(lang_get("DNS lookup for POP host %s failed"), h.c_str());
        else f_error(lang_get("Cannot connect to POP host %s Error: %d,%s"), h.c_str(), net.werrno, tcperror());
        return 0;
    }
    net.sk = s;
    if (!pop_tls_first(h, port)) return 0;
    if (!readln()) {
        imsg("pop_open_check: No initial response from POP host");
        return 0;
    }
    if (!pop_stls(h, port)) return 0;
    readln_flush();
    tcp_printf(net.sk, "user %s\r\n", user);
    if (!readok()) return 0;
    tcp_printf(net.sk, "pass %s\r\n", pass ? pass : "");
    int delay = setting_int(I_POP_DELAY, 0);
    if (delay > 0) {
        imsg("++ adding delay of %d secs", delay);
        sleep(static_cast<unsigned>(delay));
    }
    return readok() ? 1 : 0;
}

int popid(std::string_view host, std::string_view user) {
    for (int i = 0; i < MAX_POP; i++)
        if (xu.xpop_name[i] == host && xu.xpop_user[i] == user) return i;
    return -1;
}
