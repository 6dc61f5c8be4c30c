// Start-up of a request: command line, replay and capture, environment,
// settings, and the choice of dispatch path.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/settings_ref.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/dispatch.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/page_error.h"
#include "quillpad/request/request_hooks.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"

// The process environment; capture_request walks it to write each variable to dump.env.
extern char** environ;

namespace {

// Cuts the text to at most max bytes before lowering it, so every field filled through this has a
// length bound; e.g. lower("Mail.Example.COM", 255) gives "mail.example.com". Each byte is cast to
// unsigned char because tolower on a negative char is undefined.
std::string lower(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Replay: dump.env gives the environment, dump.in the body. False when there
// is no dump.env.
bool replay_request() {
    // When the file is absent this returns false, and request_main then ends a -test run with
    // status 0.
    FILE* env = fopen("dump.env", "r");
    if (!env) return false;
    char* raw = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&raw, &cap, env)) >= 0) {
        // Each line is cut to 90000 bytes and loses its newline. A line without '=' is skipped,
        // and so is one starting with '=', so setenv never gets an empty name.
        std::string line(raw, std::min<size_t>(static_cast<size_t>(n), 90000));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        // The last argument 1 overwrites variables already set, so the dumped values win over the
        // real environment.
        setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    }
    // getline reuses and grows one buffer across all lines; it is freed once, here.
    free(raw);
    fclose(env);
    // The body file is opened only for a positive replayed CONTENT_LENGTH. Otherwise g.input stays
    // null and request_input falls back to standard input.
    if (atol(mygetenv("CONTENT_LENGTH")) > 0) {
        if (FILE* in = fopen("dump.in", "r")) g.input = in;
    }
    // With g.replay set, request_main skips the I_DUMP capture, so a replay never writes over its
    // own dump.
    g.replay = true;
    return true;
}

// Capture: the environment and body go to dump.env and dump.in (0600: they
// may hold passwords).
void capture_request() {
    auto create = [](const char* name) -> FILE* {
        // O_TRUNC replaces an earlier dump, and with O_NOFOLLOW open fails when the name is a
        // symbolic link. When the open fails, that file is skipped.
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        return fd < 0 ? nullptr : fdopen(fd, "w");
    };
    // Secrets (passwords, the session token, cookies) are masked like in
    // the log: a dump replays the request's shape, not its credentials.
    if (FILE* env = create("dump.env")) {
        for (char** e = environ; e && *e; e++) fprintf(env, "%s\n", mask_log_text(*e).c_str());
        fclose(env);
    }
    if (FILE* in = create("dump.in")) {
        // At most 100000 bytes are read, and a zero read stops early; e.g. a CONTENT_LENGTH of 500
        // with only 200 bytes sent writes those 200 bytes, masked. Standard input is used up here,
        // which is why request_main returns right after capturing.
        long left = std::min(atol(mygetenv("CONTENT_LENGTH")), 100000L);
        std::string body;
        char buf[8192];
        while (left > 0) {
            size_t got = fread(buf, 1, std::min<size_t>(sizeof buf, static_cast<size_t>(left)), stdin);
            if (got == 0) break;
            body.append(buf, got);
            left -= static_cast<long>(got);
        }
        std::string masked = mask_form_body(body, mygetenv("CONTENT_TYPE"));
        fwrite(masked.data(), 1, masked.size(), in);
        fclose(in);
    }
    // A non-empty content_type setting is used as it is; otherwise the type follows g.gwml.
    std::string type = wm_ini_get(I_CONTENT_TYPE);
    if (type.empty()) type = g.gwml ? "text/vnd.wap.wml" : "text/html";
    // The capture reply is this header and one line of text, and %.200s bounds the type.
    gprintf("Content-type: %.200s\n\n", type.c_str());
    gprintf("Data dumped\n");
}

Outcome hacking_path() {
    // The second start-up stage runs first so the settings and log are in place when the message
    // is written. Outcome::error then goes to finish_request in request_main.
    doinit(g.program_path.c_str(), g.g_vhost.c_str());
    g.remote_addr = lower(mygetenv("REMOTE_ADDR"), 511);
    emsg("*** Hacking attempt from %s  reported to sysadmin ***", g.remote_addr.c_str());
    return Outcome::error;
}

}  // namespace

// Accepts 1 to 255 characters that are letters, digits, '.', '-' or '_'; e.g. "mail.example.org"
// passes, while "a b", "x/y" and an empty text fail.
bool host_name_text(std::string_view text) {
    if (text.empty() || text.size() > 255) return false;
    for (unsigned char c : text)
        if (!isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// _exit skips atexit handlers and stdio flushing, so only the lock release runs before the process
// ends with status 0.
void sig_exit(int sig) {
    imsg("Signal: %d", sig);
    user_release_signal();
    _exit(0);
}

// Called after request_main may have replaced g.g_vhost from the query, so the settings are read
// again for the final host.
int doinit(const char* ini_path, const char* vhost) {
    if (!ini_read(ini_path, vhost)) return 0;
    // A non-empty cgi_path setting overrides the SCRIPT_NAME path set earlier in request_main.
    if (*wm_ini_get(I_CGI_PATH)) g.path_script = wm_ini_get(I_CGI_PATH);
    std::string lf = wm_ini_get(I_LOG_FILE);
    // A value with a dot is a file name; otherwise it is a directory, e.g. "/var/log/qp" with
    // rootname "quillpad" gives "/var/log/qp/quillpad.log".
    if (!lf.empty()) qlog.log_file = lf.find('.') != std::string::npos ? lf : lf + "/" + ini.rootname + ".log";
    qlog.dodebug = strcmp(wm_ini_get(I_DEBUG), "true") == 0;
    qlog.pre_ini = false;
    log_flush_startup(true);

    // The language has to be loaded before the name tables below, because lang_get translates
    // through it. Without a language file the built-in English is used.
    const char* lang_file = wm_ini_get(I_LANGUAGE_FILE);
    if (*lang_file)
        lang_read(file_tpl(lang_file).c_str());
    else
        lang_english();
    // Index 0 of each table is the empty choice; the order of the rest is the order
    // rules_set_names receives.
    const char* actions[5] = {lang_get("(No action)"), lang_get("Move"), lang_get("Copy"), lang_get("Forward"),
                              lang_get("Delete")};
    const char* headers[7] = {lang_get("(No Rule)"), lang_get("From"),   lang_get("Subject"), lang_get("To"),
                              lang_get("Body"),      lang_get("Sender"), lang_get("CC")};
    rules_set_names(actions, headers);
    pop_slots_init();
    log_child_messages();
    // With SIGPIPE ignored, writing to a closed connection fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    for (int s : {SIGTERM, SIGTRAP, SIGBUS, SIGQUIT, SIGHUP}) signal(s, sig_exit);
    return 1;
}

int request_main(int argc, char** argv) {
    page_error_install();
    g.program_path = argc > 0 && argv[0] ? argv[0] : "";
    // The default action of both profiling-timer signals ends the process, so they are ignored.
    signal(SIGVTALRM, SIG_IGN);
    signal(SIGPROF, SIG_IGN);
    // "-test" alone replays a dump. Without dump.env the run ends here with status 0.
    if (argc == 2 && strcmp(argv[1], "-test") == 0 && !replay_request()) return 0;

    // Options are read in order. -version, -build and -settings print and return at once, so
    // options after them are never seen.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-query") == 0 && i + 1 < argc) {
            // ++i takes the option's value; an option given last without a value is skipped by the
            // i + 1 < argc test. Clearing g.gbr keeps HTML breaks out of command-line output.
            g.cl_query = argv[++i];
            g.gcl = true;
            g.gbr.clear();
        } else if (strcmp(argv[i], "-ini") == 0 && i + 1 < argc) {
            // program_path is the settings path that is later passed to ini_read and doinit.
            g.program_path = argv[++i];
        } else if (strcmp(argv[i], "-spell") == 0) {
            spell_cli();
        } else if (strcmp(argv[i], "-version") == 0) {
            printf("Version: %s v%s \n", QP_PRODUCT, QP_VERSION);
            return 0;
        } else if (strcmp(argv[i], "-settings") == 0) {
            // The settings reference; "-settings markdown" is docs/settings.md,
            // "-settings man" the manual page quillpad.ini(5).
            const char* form = i + 1 < argc ? argv[i + 1] : "";
            // Any other word after -settings, or none, gives the plain-text reference.
            std::string ref = strcmp(form, "markdown") == 0 ? settings_markdown()
                              : strcmp(form, "man") == 0    ? settings_man()
                                                            : settings_text();
            fputs(ref.c_str(), stdout);
            return 0;
        } else if (strcmp(argv[i], "-build") == 0) {
            printf("Version: %.200s v%.200s (build %.200s)\n", QP_PRODUCT, QP_VERSION, QP_BUILD);
            return 0;
        }
    }

    g.g_server = mygetenv("SERVER_NAME");
    // Until the query is read, the vhost is SERVER_NAME lowered and cut to 255.
    g.g_vhost = lower(g.g_server, 255);
    g.pid = static_cast<int>(getpid());
    // velo.log is the log name only while ini_setscript runs. After that the name becomes
    // ini.rootname plus ".log".
    qlog.log_file = "velo.log";
    ini_setscript(mygetenv("SCRIPT_NAME"));
    g.path_script = mygetenv("SCRIPT_NAME");
    qlog.log_file = ini.rootname + ".log";

    // A failed query read is logged as a hacking attempt. A status of 0 from finish_request
    // becomes 1, so the exit status still shows the failure.
    if (!query_get()) {
        int status = finish_request(hacking_path());
        log_flush_startup(true);
        return status == 0 ? 1 : status;
    }

    g.method = lower(mygetenv("REQUEST_METHOD"), 511);
    // The first read uses the server's own host and is needed for the I_DUMP check; doinit reads
    // the settings again for the final vhost.
    if (!ini_read(g.program_path.c_str(), g.g_vhost.c_str())) {
        log_flush_startup(true);
        return 0;
    }
    // Capture reads the body away, so the request ends with status 0.
    if (!g.replay && ini_true(I_DUMP)) {
        capture_request();
        return 0;
    }
    // method was lowered, so "POST" and "post" both match.
    g.g_ispost = g.method == "post";
    const char* qvhost = query_find("vhost");
    if (*qvhost) {
        // It names a settings section and goes into links: host-name
        // characters only, else the request's value is not used.
        if (host_name_text(qvhost))
            g.g_vhost = lower(qvhost, 255);
        else
            emsg_do(1, "Ignored a vhost that is not a host name");
    }

    if (!doinit(g.program_path.c_str(), g.g_vhost.c_str())) {
        log_flush_startup(true);
        return 0;
    }
    // The cookie domain is the server's own name, never the request's vhost.
    if (!g.g_server.empty() && !ini_true(I_NO_COOKIE_DOMAIN) && host_name_text(g.g_server))
        g.g_dserver = "domain=" + lower(g.g_server, 255) + "; ";
    // Log topics are known only after doinit, so query logging comes after it.
    if (log_topic("query")) query_log();
    if (log_topic("query_string")) tmsg("Query=%s", mask_secret_fields(mygetenv("QUERY_STRING")).c_str());

    g.guser_agent = lower(mygetenv("HTTP_USER_AGENT"), 511);
    g.g_server_port = atoi(mygetenv("SERVER_PORT"));
    g.remote_addr = lower(mygetenv("REMOTE_ADDR"), 511);
    g.g_http = strstr(mygetenv("HTTPS"), "on") ? "https://" : "http://";
    g.gwml = ini_true(I_WML);
    // Set only after both gcl and gwml are known: command-line mode gets no break markup, WML gets
    // the XML form.
    g.gbr = g.gcl ? "" : (g.gwml ? "<br/>" : "<br>");
    g.xoutlog = ini_true(I_OUTLOG);
    g.glog_send = log_topic("send");

    set_gcmd(query_find("cmd"));
    imsg("* [%s]   %s %s host=%s\n", g.gcmd.c_str(), QP_PRODUCT, QP_VERSION, g.g_vhost.c_str());
    g.xfetch_min = atoi(wm_ini_get(I_FETCH_MIN));
    net_start();
    // Without a lock_id setting, the first label of the host name is used, e.g. "mx1.example.org"
    // gives "mx1". An empty name gives "wm".
    if (!*wm_ini_get(I_LOCK_ID)) {
        std::string host = host_name();
        host = host.substr(0, host.find('.'));
        ini.values[I_LOCK_ID] = host.empty() ? "wm" : host;
    }

    Outcome first;
    // A POST without a cmd field goes to form_path. Otherwise a non-empty newframe picks
    // newframe_path, and anything else goes to query_path. Only one path runs, and its outcome
    // goes to finish_request.
    if (!nquery_find("cmd") && g.g_ispost)
        first = form_path();
    else if (*query_find("newframe"))
        first = newframe_path();
    else
        first = query_path();
    int status = finish_request(first);
    log_flush_startup(true);
    return status;
}
