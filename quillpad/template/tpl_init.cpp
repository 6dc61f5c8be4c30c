// The standard variables that every page gets, and the reset of the engine.
#include <cstdio>
#include <ctime>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

void set_int(const char* name, long v) { var_set(name, std::to_string(v)); }

// A request field copied into a variable, when the variable is still empty.
void set_from_field_if_empty(const char* name) {
    const char* v = form_find(name);
    if (*v && !*var_find(name)) var_set_request(name, v);
}

// The session token as it appears in links: URL-encoded for the query,
// then HTML-encoded for the attribute it stands in.
std::string link_token() { return value_encode(url_encode(page_token())); }

}  // namespace

void tpl_init() {
    tpl.mode = TplMode::normal;
    tpl.depth = 0;
    tpl.rules_tpl.clear();
    tpl.saw_head = false;
    tpl.header_added = false;

    // Request facts: anything the browser controls is request text (see vars.h).
    if (const char* docmd = form_find("docmd"); *docmd && !*f_error_text())
        var_set_request("docmd", docmd);
    var_set_text("user_agent", g.guser_agent.c_str());
    var_set_text("vhost", g.g_vhost.c_str());
    var_set_text("remote_addr", g.remote_addr.c_str());
    var_set("http", g.g_http);
    set_int("pid", g.pid);
    std::string port = (g.g_server_port != 80 && g.g_server_port != 0)
                           ? ":" + std::to_string(g.g_server_port)
                           : std::string();
    var_set_text("server", (g.g_server + port).c_str());
    var_set("vhost_port", port);
    const std::string action = value_encode(g.path_script);
    var_set("action", action);
    var_set("b_action", action);

    var_set("qximg", wm_ini_get(I_QXIMG));
    if (*wm_ini_get(I_NETAUTH)) var_set("netauth", wm_ini_get(I_NETAUTH));
    var_set("top", wm_ini_get(I_TOP));
    static const int var_keys[] = {I_VAR1, I_VAR2, I_VAR3, I_VAR4, I_VAR5, I_VAR6, I_VAR7};
    for (int i = 0; i < 7; i++) {
        char name[8];
        snprintf(name, sizeof name, "var%d", i + 1);
        var_set(name, wm_ini_get(var_keys[i]));
    }
    var_set("product", std::string(QP_PRODUCT) + " " + QP_VERSION);
    if (g.xisframes) var_set("isframes", "true");

    time_t now = time(nullptr);
    set_int("time", static_cast<long>(now));
    set_int("t", static_cast<long>(now % 99));

    // Session: links carry the token unless cookies carry it.
    if (tpl.session_failed) {
        var_set("utoken", "");
        var_set("logged_out", "true");
        enc.refto.clear();
    } else if (!g.rutoken.empty()) {
        const std::string tok = link_token();
        var_set("utoken", tok);
        var_set("b_list", action + "?cmd=list&amp;utoken=" + tok);
        var_set("b_send", action + "?cmd=send&amp;utoken=" + tok);
        enc.refto = action + "?cmd=send&amp;utoken=" + tok + "&amp;to=";
    }

    if (form_true("fwdedit_attachments") && !*var_find("fwdedit")) var_set("fwdedit_attachments", "checked");
    set_from_field_if_empty("attachment_names");
    set_from_field_if_empty("fwdedit");

    tpl_init_user_vars();
}
