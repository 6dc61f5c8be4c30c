// Settings table: lookups, the program's names and the computed defaults.
// The file reader is in wm_ini_read.cpp.
#include "quillpad/config/wm_ini.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "lib/host_port.h"
#include "quillpad/config/log.h"
#include "quillpad/config/tls_mode.h"

IniState ini;

const char* const ini_names[I_LAST + 1] = {
#define QP_INI_KEY(id, name, dflt, desc) name,
#include "quillpad/config/wm_ini_keys.inc"
#undef QP_INI_KEY
    nullptr};

static const char* const ini_defaults[I_LAST] = {
#define QP_INI_KEY(id, name, dflt, desc) dflt,
#include "quillpad/config/wm_ini_keys.inc"
#undef QP_INI_KEY
};

static const char* const ini_descriptions[I_LAST] = {
#define QP_INI_KEY(id, name, dflt, desc) desc,
#include "quillpad/config/wm_ini_keys.inc"
#undef QP_INI_KEY
};

const char* ini_default(int key) { return key >= 0 && key < I_LAST ? ini_defaults[key] : ""; }

const char* ini_description(int key) { return key >= 0 && key < I_LAST ? ini_descriptions[key] : ""; }

const char* wm_ini_get(int key) {
    if (key < 0 || key >= I_LAST || !ini.values[key]) return "";
    return ini.values[key]->c_str();
}

bool ini_true(int key) {
    const char* v = wm_ini_get(key);
    return strcasecmp(v, "true") == 0 || strcmp(v, "1") == 0;
}

void ini_set(int key, const char* value) {
    if (key < 0 || key >= I_LAST) return;
    if (value)
        ini.values[key] = value;
    else
        ini.values[key].reset();
}

int ini_find(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < I_LAST; i++)
        if (strcmp(ini_names[i], name) == 0) return i;
    return -1;
}

void ini_clear() { ini = IniState{}; }

std::string trim_spaces(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return std::string(s.substr(0, 511));
}

std::string host_name() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

// Position just after the last "/" or "\" that does not follow ".cgi"
// (so /cgi-bin/mail.cgi/extra names mail.cgi/extra), or 0.
static size_t base_start(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] != '/' && path[i] != '\\') continue;
        if (i >= 4 && path.substr(i - 4, 4) == ".cgi") continue;
        return i + 1;
    }
    return 0;
}

static std::string cut_at_dot(std::string_view s) {
    size_t dot = s.find('.');
    return std::string(s.substr(0, dot));
}

void ini_setscript(const char* script_name) {
    std::string_view s = script_name ? script_name : "";
    ini.script_name = std::string(s);
    std::string root = cut_at_dot(s.substr(base_start(s)));
    if (root.size() > 511) root.resize(511);
    ini.rootname = root.empty() ? "fernmail" : root;
}

// Program directory and, for the neutral root name "velo", the program's own
// base name; used when looking for the settings file.
void ini_setprogram(const char* program_path) {
    std::string_view p = program_path ? program_path : "";
    size_t start = base_start(p);
    ini.xroot = start == 0 ? "." : std::string(p.substr(0, start - 1));
    if (start == 1) ini.xroot = "/";
    if (ini.rootname == "velo") {
        std::string base = cut_at_dot(p.substr(start));
        if (!base.empty()) ini.rootname = base;
    }
}

std::string get_tpl_dir() {
    int n = ini.user_tpl_set;
    if (n > 0 && n < static_cast<int>(ini.tpl_sets.size()) && !ini.tpl_sets[n].empty()) {
        if (!ini.tpl_set_expanded[n] && ini.tpl_sets[n].rfind("$templates", 0) == 0)
            ini.tpl_sets[n] = wm_ini_get(I_TEMPLATES) + ini.tpl_sets[n].substr(10);
        ini.tpl_set_expanded[n] = true;
        return ini.tpl_sets[n];
    }
    return wm_ini_get(I_TEMPLATES);
}

namespace {

// A server setting written "host:port" or "[v6]:port" is the host, and its
// port goes to the matching port setting: login names, directory names and
// the login form only ever see the host.
void split_server_setting(int host_key, int port_key) {
    if (!ini.values[host_key] || ini.values[host_key]->empty()) return;
    HostPort hp = split_host_port(*ini.values[host_key]);
    if (!hp.valid) {
        lmsg("Invalid port in setting %s %s", ini_names[host_key], ini.values[host_key]->c_str());
        return;
    }
    ini.values[host_key] = hp.host;
    if (hp.port > 0 && port_key >= 0) ini.values[port_key] = std::to_string(hp.port);
}

}  // namespace

void ini_fill_defaults() {
    split_server_setting(I_POPHOST, I_PORT);
    split_server_setting(I_ORIGINAL_POPHOST, -1);
    split_server_setting(I_SMTPHOST, I_SMTP_PORT);
    // Servers that speak TLS from the first byte listen on their own ports.
    auto tls_port = [](int mode_key, int port_key, const char* port) {
        const auto& mode = ini.values[mode_key];
        const auto& set = ini.values[port_key];
        if (mode && tls_mode_from(*mode) == TlsMode::tls && (!set || set->empty())) ini.values[port_key] = port;
    };
    tls_port(I_POP_TLS, I_PORT, "995");
    tls_port(I_SMTP_TLS, I_SMTP_PORT, "465");
    for (int i = 0; i < I_LAST; i++)
        if (!ini.values[i] && *ini_default(i)) ini.values[i] = ini_default(i);

    auto fill = [](int key, const std::string& v) {
        if (!ini.values[key] || ini.values[key]->empty()) ini.values[key] = v;
    };
    std::string host = host_name();
    // The second read of a request finds the first one's defaults filled in.
    if (!ini.values[I_DOMAIN] || ini.values[I_DOMAIN]->empty()) ini.domain_defaulted = true;
    fill(I_POPHOST, host);
    fill(I_SMTPHOST, host);
    fill(I_DOMAIN, host);
    fill(I_CGI_PATH, ini.script_name);
    fill(I_LOG_FILE, ini.rootname + ".log");
    fill(I_WORKAREA, wm_ini_get(I_TEMPLATES));
    fill(I_QXIMG, wm_ini_get(I_CGI_PATH));

    if (strcasecmp(wm_ini_get(I_REPLY_PREFIX), "false") == 0) ini.values[I_REPLY_PREFIX] = "";
    if (*wm_ini_get(I_POPHOST) && strcmp(wm_ini_get(I_POPHOST), wm_ini_get(I_ORIGINAL_POPHOST)) == 0)
        ini.values[I_ORIGINAL_POPHOST].reset();
}
