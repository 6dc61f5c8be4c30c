// Changing a POP3 account's password at the POPPASS service of its host.
// The stored passwords change only after the service has accepted the new one.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/network.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// The page offers slots 0 to 3, fewer than MAX_POP; f_ch_pass refuses any other slot.
constexpr int CH_PASS_SLOTS = 4;  // the page offers slots 0 to 3

// Slot 0 always counts as in use; the other slots count only when they hold a POP name.
bool slot_in_use(int i) { return i == 0 || !xu.xpop_name[static_cast<size_t>(i)].empty(); }

// The slot whose host and user the form names, or -1. Only the user's own
// accounts are reached: a form cannot send passwords to a host of its choice.
bool slot_is(int i, std::string_view host, std::string_view user) {
    // Host and user must both match exactly; the host is compared with what get_host gives for the
    // slot.
    return slot_in_use(i) && get_host(i) == host && xu.xpop_user[static_cast<size_t>(i)] == user;
}

int own_slot(std::string_view host, std::string_view user) {
    for (int i = 0; i < MAX_POP; i++)
        if (slot_is(i, host, user)) return i;
    return -1;
}

// A line break or NUL would let a value end the command it is sent in.
bool fits_one_line(std::string_view s) {
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// A port that does not parse or lies outside 1 to 65535 falls back to POPPASS_PORT.
int poppass_port() {
    int p = atoi(wm_ini_get(I_POPPASS_PORT));
    return p > 0 && p < 65536 ? p : POPPASS_PORT;
}

// Error texts of the network code go to emsg and its debug texts to imsg.
void net_error_sink(const char* text) { emsg("%s\n", text); }
void net_debug_sink(const char* text) { imsg("%s", text); }

int show_page(const std::string& host, const std::string& user, const char* msg) {
    var_set("pop_name", value_encode(host));
    var_set("pop_user", value_encode(user));
    if (msg) var_set("msg", msg);
    return tpl_show("ch_pass");
}

// The detail is set into the translated message within 1200 bytes, so longer text is cut. The
// result is encoded for the page, and 0 is returned.
int failed(const std::string& host, const std::string& user, const char* what, const char* detail) {
    char text[1200];
    snprintf(text, sizeof text, lang_get("Change password failed. Error %s"), detail);
    if (what) emsg("%s", what);
    show_page(host, user, value_encode(text).c_str());
    return 0;
}

// Runs the dialogue; on refusal `error` holds the service's words.
bool change_at_service(const std::string& host, const std::string& user, const std::string& old_pass,
                       const std::string& new_pass, std::string& error, const char*& step) {
    network net;
    step = nullptr;
    bool ok = false;
    // The steps run in order, and step names the first one that failed. When every step succeeds
    // but the service refuses, step stays null.
    if (!net_init(&net, net_error_sink, net_debug_sink)) step = "net_init failed\n";
    else if (!net_set_user(&net, user.c_str(), old_pass.c_str())) step = "net_set_user failed\n";
    else if (!net_set(&net, host.c_str(), poppass_port(), NET_POPPASS)) step = "net_set failed\n";
    else ok = net_change_pass(&net, new_pass.c_str()) == 1;
    // The error text is taken on any failure. Quit and clear run in every case, so the connection
    // is closed even after a refused change.
    if (!ok) error = net_texterror(&net);
    net_send_quit(&net);
    net_clear(&net);
    return ok;
}

}  // namespace

int f_ch_pass(int slot) {
    if (slot < 0 || slot >= CH_PASS_SLOTS || !slot_in_use(slot)) {
        f_error("%s", lang_get("No such account"));
        return 0;
    }
    return show_page(get_host(slot), xu.xpop_user[static_cast<size_t>(slot)], nullptr);
}

int r_ch_pass() {
    // The checks come before any network contact: proof, read-only lock, ownership of host and
    // user, the two entries matching, then the line check.
    if (!request_proven()) return 0;
    const std::string host = form_find("pop_name");
    const std::string user = form_find("pop_user");
    const std::string old_pass = form_find("old_pass");
    const std::string new_pass = form_find("new_pass1");
    if (ulock.read_only) {
        f_error("%s", lang_get("Server busy, please try again."));
        return 0;
    }
    if (own_slot(host, user) < 0) {
        emsg("ch_pass for an account the user does not have\n");
        f_error("%s", lang_get("No such account"));
        return 0;
    }
    // The comma expression shows the page again and returns 0.
    if (new_pass != form_find("new_pass2"))
        return show_page(host, user, lang_get("The two new password entries dont match, please re enter")), 0;
    // The user name is checked too because it is sent in a command as well; the host is already
    // limited to the user's stored hosts.
    if (new_pass.empty() || !fits_one_line(new_pass) || !fits_one_line(old_pass) || !fits_one_line(user))
        return failed(host, user, nullptr, lang_get("the password may not be empty or hold line breaks"));

    std::string error;
    const char* step = nullptr;
    if (!change_at_service(host, user, old_pass, new_pass, error, step)) return failed(host, user, step, error.c_str());

    // Every slot holding this host and user gets the new password, not just the first one.
    for (int i = 0; i < MAX_POP; i++)
        if (slot_is(i, host, user)) xu.xpop_pass[static_cast<size_t>(i)] = new_pass;
    g.ui_changed = true;
    // The log line names the host but not the user or the password.
    imsg("password changed for pop user at %s", host.c_str());
    var_set("msg", lang_get("Password change succeeded"));
    // The frame page is shown only when the form asks for it and the user has frames on.
    if (*form_find("newframe") && xu.xisframes) return tpl_show("frame");
    return f_list();
}
