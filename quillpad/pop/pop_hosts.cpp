// Host, port and mail-domain choice for the POP3 and SMTP dialogues.
#include <cstdlib>
#include <cstring>

#include "quillpad/account/userdata.h"
#include "quillpad/config/tls_mode.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"

namespace {

// Entry numbers run from 0 to MAX_POP - 1; every lookup below falls back to entry 0 or to the
// settings when a number is outside that range.
bool valid_slot(int n) { return n >= 0 && n < MAX_POP; }

// The port of a server whose own is not known: the TLS port when the site
// speaks TLS from the first byte.
int default_port(int mode_key, int plain, int tls) {
    // Only a mode that parses as TlsMode::tls picks the TLS port; STARTTLS or an unset mode keeps
    // the plain one, so pop_default_port gives 110 rather than 995.
    return tls_mode_from(wm_ini_get(mode_key)) == TlsMode::tls ? tls : plain;
}

int pop_default_port() { return default_port(I_POP_TLS, 110, 995); }

// "$pophost" in a domain or SMTP setting names the host of the entry in use.
std::string current_entry_host() {
    int cur = valid_slot(xu.xpop_cur) ? xu.xpop_cur : 0;
    return get_host(cur);
}

}  // namespace

// The host is chosen in this order: the entry's own name, then the "pophost" setting, then the
// local host name from tcp_hostname.
std::string get_host(int n) {
    std::string host;
    if (valid_slot(n) && !xu.xpop_name[n].empty()) host = xu.xpop_name[n];
    else host = wm_ini_get(I_POPHOST);
    if (host.empty()) host = tcp_hostname();
    if (n == 0) {
        // Users stored under a site's old POP host name reach the new one.
        std::string orig = wm_ini_get(I_ORIGINAL_POPHOST);
        std::string primary = wm_ini_get(I_POPHOST);
        // The rename needs both settings set and different; with original "old" and pophost "new",
        // an entry 0 named "old" yields "new".
        if (!orig.empty() && orig != primary && host == orig && !primary.empty()) host = primary;
    }
    return host;
}

int pop_port(int n) {
    if (n == 0) {
        // A negative port0 means the setting has not been read yet; pop_reset puts it back to -1.
        // A value that atoi turns into 0 or less, such as "abc", falls back to the default.
        if (pops.port0 < 0) {
            int p = atoi(wm_ini_get(I_PORT));
            pops.port0 = p > 0 ? p : pop_default_port();
        }
        return pops.port0;
    }
    if (!valid_slot(n)) return pop_default_port();
    int p = atoi(xu.xpop_port[n].c_str());
    return p > 0 ? p : pop_default_port();
}

// Unlike pop_port, this returns the setting's text as it stands: entry 0 always uses the "port"
// setting text and never the cached port0.
std::string pop_sport(int n) {
    if (n != 0 && valid_slot(n) && !xu.xpop_port[n].empty()) return xu.xpop_port[n];
    std::string p = wm_ini_get(I_PORT);
    return p.empty() ? std::to_string(pop_default_port()) : p;
}

int get_port() { return pop_port(valid_slot(xu.xpop_cur) ? xu.xpop_cur : 0); }

std::string get_smtphost() {
    std::string h = wm_ini_get(I_SMTPHOST);
    // Here "$pophost" takes the current entry's own name, or else the "pophost" setting directly,
    // without get_host's old-name replacement.
    if (h == "$pophost") {
        int cur = valid_slot(xu.xpop_cur) ? xu.xpop_cur : 0;
        if (!xu.xpop_name[cur].empty()) return xu.xpop_name[cur];
        h = wm_ini_get(I_POPHOST);
    }
    if (h.empty()) h = tcp_hostname();
    return h;
}

int get_smtp_port() {
    if (pops.smtp_port < 0) {
        int p = atoi(wm_ini_get(I_SMTP_PORT));
        pops.smtp_port = p > 0 ? p : default_port(I_SMTP_TLS, 25, 465);
    }
    return pops.smtp_port;
}

// substr caps the stored domain at 511 characters; shorter text is kept whole.
void set_domain(std::string_view text) { pops.xdomain_set = std::string(text.substr(0, 511)); }

std::string get_domain() {
    std::string d = pops.xdomain_set.empty() ? std::string(wm_ini_get(I_DOMAIN)) : pops.xdomain_set;
    if (d == "$pophost") d = current_entry_host();
    if (d.empty()) d = tcp_hostname();
    return d;
}

bool no_trash() {
    const char* v = wm_ini_get(I_NO_TRASH);
    // An unset setting counts as true; otherwise only the exact texts "true" and "TRUE" do, so
    // "True" is false.
    return *v == '\0' || strcmp(v, "true") == 0 || strcmp(v, "TRUE") == 0;
}

std::string& trim(std::string& text) {
    while (!text.empty()) {
        char c = text.back();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        text.pop_back();
    }
    return text;
}

char* trim(char* text) {
    if (!text) return text;
    size_t n = strlen(text);
    while (n > 0 && strchr(" \t\r\n", text[n - 1])) text[--n] = '\0';
    return text;
}

void pop_slots_init() {
    bool del = ini_true(I_POP_DELETE_DEFAULT);
    for (int i = 0; i < MAX_POP; i++) {
        xu.xpop_name[i].clear();
        xu.xpop_user[i].clear();
        xu.xpop_pass[i].clear();
        xu.xpop_reply[i].clear();
        xu.xpop_port[i].clear();
        xu.xpop_del[i] = del ? 1 : 0;
    }
}
