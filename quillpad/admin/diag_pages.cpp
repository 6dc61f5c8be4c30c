// The diagnostic pages: every setting ("showini") and a self-test of the
// installation ("test"). They name server paths and settings, and the test
// writes probe files, so only the manager sees them (or the command line).
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quillpad/account/userdir.h"
#include "quillpad/admin/manager_access.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/dispatch.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/send/compose.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// One page line: the setting or check, its value, and the outcome (empty for plain facts).
struct Row {
    std::string name, detail, result;
};

// "notest" turns both pages off. A command-line run always passes. Otherwise the page needs an
// allowed address, a non-empty manager password and a valid mkey, and checking the key also renews
// its time.
bool allowed() {
    if (ini_true(I_NOTEST)) {
        command_not_available(g.gcmd);
        return false;
    }
    if (g.gcl) return true;
    if (manager_address_allowed() && !manager_password().empty() && manager_key_valid(form_find("mkey"))) return true;
    lmsg("Diagnostic page %s refused for %s", g.gcmd.c_str(), g.remote_addr.c_str());
    f_error("%s", lang_get("No manager access allowed.\n"));
    return false;
}

// The rows as the page's own text, every value encoded.
std::string rows_text(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows) {
        // WML pages get one paragraph per row. Other pages get a table row of three cells, with
        // the result cell kept even when empty.
        if (g.gwml) {
            out += "<p>" + value_encode(r.name) + ": " + value_encode(r.detail);
            if (!r.result.empty()) out += " " + value_encode(r.result);
            out += "</p>\n";
        } else {
            out += "<tr><td>" + value_encode(r.name) + "</td><td>" + value_encode(r.detail) + "</td><td>" +
                   value_encode(r.result) + "</td></tr>\n";
        }
    }
    return out;
}

// The rows were encoded by rows_text and are set as they are. Passing mkey on lets links from the
// page keep the manager's access.
int show(const char* tpl, const std::string& heading, const std::vector<Row>& rows) {
    var_set_text("heading", heading);
    var_set("rows", rows_text(rows));
    var_set_text("mkey", form_find("mkey"));
    return tpl_show(tpl);
}

const char* ok_text(bool ok) { return ok ? "Succeeded" : "Failed"; }

// Creates and removes a probe file in a directory.
bool can_write(const std::string& dir_file) {
    // O_EXCL and O_NOFOLLOW make the open fail when the name already exists or is a symbolic link,
    // so no existing file is written over; the pid in probe_name keeps concurrent tests apart.
    int fd = open(dir_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, "test\n", 5) == 5;
    // close runs even after a failed write, and its result counts too.
    ok = close(fd) == 0 && ok;
    // The probe is removed whether or not the write succeeded.
    unlink(dir_file.c_str());
    return ok;
}

// An empty host is not tried. Otherwise success only means that a TCP connection opened, and it is
// closed at once.
Row connect_row(const char* name, const char* host, int port) {
    std::string where = std::string(host) + ":" + std::to_string(port);
    if (!*host) return {name, where, "no host set"};
    int error = 0;
    int sk = tcp_openx(host, port, &error);
    if (sk >= 0) close(sk);
    return {name, where, ok_text(sk >= 0)};
}

std::string probe_name() { return "test_" + std::to_string(static_cast<long>(getpid())) + ".tmp"; }

}  // namespace

int f_showini() {
    if (!allowed()) return 0;
    std::vector<Row> rows;
    // Every setting index below I_LAST, named from ini_names.
    for (int i = 0; i < I_LAST; i++) {
        std::string name = ini_names[i];
        // Passwords and other secrets are never shown.
        std::string value = is_secret_name(name) ? std::string("*****") : std::string(wm_ini_get(i));
        rows.push_back({name, value, ""});
    }
    rows.push_back({"Web Advert:", resell("advert"), ""});
    return show("showini", std::string(QP_PRODUCT) + " " + QP_VERSION + " Config Settings for " + g.g_vhost, rows);
}

int f_test(const char* program_path) {
    if (!allowed()) return 0;
    std::vector<Row> rows;
    rows.push_back({"SYSTEM_TYPE", "Linux", ""});
    rows.push_back({"Config_file", ini.config_file, ""});
    rows.push_back({"Argv[0]", program_path ? program_path : "", ""});
    rows.push_back({"VHost", g.g_vhost, ""});
    uid_t uid = getuid();
    struct passwd* pw = getpwuid(uid);
    // The user name is left out when getpwuid finds no entry.
    rows.push_back({"User", std::to_string(static_cast<long>(uid)) + (pw ? std::string(" (") + pw->pw_name + ")" : ""), ""});
    rows.push_back({"SERVER_NAME", g.g_server, ""});
    rows.push_back({"path_script", g.path_script, ""});
    // The "log_file" setting, else the log's own file name.
    std::string log_path = *wm_ini_get(I_LOG_FILE) ? wm_ini_get(I_LOG_FILE) : qlog.log_file;
    // Opening for append tests that the log can be written without truncating it.
    FILE* lf = open_private_append(log_path);
    rows.push_back({"log_file", log_path, ok_text(lf != nullptr)});
    if (lf) fclose(lf);
    std::string tpl = file_tpl("login.tpl");
    FILE* tf = fopen(tpl.c_str(), "r");
    rows.push_back({"Read template file", tpl, ok_text(tf != nullptr)});
    if (tf) fclose(tf);
    std::string tpl_probe = tpl_dir() + "/" + probe_name();
    rows.push_back({"Write to template area", tpl_dir(), ok_text(can_write(tpl_probe))});
    // file_work("") gives the work area root itself.
    rows.push_back({"Write to work area", file_work(""), ok_text(can_write(file_work(probe_name())))});
    rows.push_back(connect_row("POP Open", wm_ini_get(I_POPHOST), atoi(wm_ini_get(I_PORT))));
    rows.push_back(connect_row("SMTP Open", wm_ini_get(I_SMTPHOST), atoi(wm_ini_get(I_SMTP_PORT))));
    return show("test", std::string(QP_PRODUCT) + " " + QP_VERSION + "(build " + QP_BUILD + ") Test Results for " + g.g_vhost,
                rows);
}
