// The three dispatch paths (form, new frame, query) and the end of a request.
#include "quillpad/request/dispatch.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/command_gate.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/request_hooks.h"
#include "quillpad/request/state.h"
#include "quillpad/template/error_step.h"
#include "quillpad/template/tpl.h"

namespace {

bool is_one_of(std::string_view s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// A failing entry counts as an error only when its table marks it so; otherwise a failure still
// ends as normal.
Outcome run_entry(int ok, bool fail_is_error) { return (!ok && fail_is_error) ? Outcome::error : Outcome::normal; }

// logout / lg: the user's data is not written and POP3 is not closed.
Outcome logout_done(int ok) {
    // exit0 makes finish_rounds return 0 at once, so user_write, pop_close and any "process" chain
    // are skipped.
    if (!ok) return Outcome::error;
    user_release();
    imsg("Finished cmd=%s\n\n", g.gcmd.c_str());
    return Outcome::exit0;
}

// "item_del_<n>": delete that message of the folder in the field "fld".
bool item_del_field() {
    // "item_del_7" gives item 7 (atoi of the text after the nine-character prefix). The result is
    // true whenever such a field exists, so dispatch stops here even when an unproven request
    // deletes nothing.
    const char* name = form_findn("item_del_");
    if (!name) return false;
    int item = atoi(name + 9);
    int fld = atoi(form_find("fld"));
    if (request_proven()) r_item_del(fld, item);
    return true;
}

// A suffix test only; a ".css" path is served by do_gif like the images.
bool names_image(std::string_view path) {
    auto ends = [&](std::string_view ext) {
        return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
    };
    return ends(".gif") || ends(".jpg") || ends(".css");
}

}  // namespace

// Caps the command at 511 characters.
void set_gcmd(std::string_view cmd) { g.gcmd = std::string(cmd.substr(0, 511)); }

// When a key button (r_keyread, r_keysave) is pressed, g.gcmd keeps its earlier value instead of
// the field "cmd". After that the checks run in order: login and manager commands, which need no
// session; then the session check, item deletion, xcmd, buttons, pick_edit, the form command
// table, checknew and stub. A pressed button is therefore chosen before the field "cmd".
Outcome form_path() {
    form_get();
    if (!ispressed("r_keyread") && !ispressed("r_keysave")) set_gcmd(form_find("cmd"));
    const std::string& cmd = g.gcmd;
    if (!is_one_of(cmd, {"nflogin", "login", "raw", "loginframe", "saveconfig", "send_auto_login"}) &&
        !ispressed("saveconfig"))
        do_content();
    imsg("Method is post, cmd=(%s) \n", cmd.c_str());

    // Uploads belong to a session's commands: these have none.
    if (is_one_of(cmd, {"manager", "domanager", "nflogin", "login", "auto_login", "loginframe"})) uploads_remove();
    // These run before user_checkauth because they need no session. The login forms return
    // login_done, so finish_rounds later runs auto_purge.
    if (cmd == "manager") return (f_manager(), Outcome::normal);
    if (cmd == "domanager") return (r_manager(), Outcome::normal);
    if (cmd == "nflogin" || cmd == "login") return (r_login(0), Outcome::login_done);
    if (cmd == "auto_login") return (r_login(1), Outcome::login_done);
    if (cmd == "loginframe") {
        g.isframe = true;
        g.xisframes = true;
        r_login(0);
        return Outcome::login_done;
    }

    if (!user_checkauth()) {
        uploads_remove();  // nothing stays on disk for a stranger
        return Outcome::normal;
    }
    // The user's variables and address are user data: only from own pages.
    if (request_has_proof()) apply_user_fields();
    if (item_del_field()) return Outcome::normal;

    const char* xcmd = form_find("xcmd");
    if (*xcmd) {
        imsg("Method post, xcmd=(%s) \n", xcmd);
        if (strcmp(xcmd, "fswitch") == 0) return (f_switch(), Outcome::normal);
    }
    // Each table hit passes command_allowed first; a refusal ends the request as normal with
    // nothing run.
    if (const ButtonEntry* b = find_form_button()) {
        if (b->log) imsg("fcmd=%s", b->name);
        if (!command_allowed(CommandTable::button, b->name)) return Outcome::normal;
        return run_entry(b->run(), b->fail_is_error);
    }
    if (ispressed("pick_edit")) return (f_pick(), Outcome::normal);
    if (const CommandEntry* c = find_form_command(cmd)) {
        if (!command_allowed(CommandTable::form, c->name)) return Outcome::normal;
        return run_entry(c->run(), c->fail_is_error);
    }
    if (*form_find("checknew")) {
        imsg("fcmd=checknew");
        return (f_list_new(), Outcome::normal);
    }
    if (*form_find("stub")) {
        imsg("fcmd=stub");
        return (f_stub(), Outcome::normal);
    }
    f_error("%s", lang_get("W2: No action specified\n"));
    return Outcome::normal;
}

// The name is cut to 100 characters and control characters become spaces before it is logged.
void command_not_available(std::string_view name) {
    std::string shown(name.substr(0, 100));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32) c = ' ';  // one log line, whatever the request sent
    tmsg("Command %s is not available", shown.c_str());
    f_error("%s", lang_get("This part of Quillpad is not available on this site"));
}

Outcome newframe_path() {
    imsg("fcmd=newframe");
    get_user();
    // A user whose data fails to load ends the request as an error.
    if (!user_load()) return Outcome::error;
    if (user_uses_frames())
        tpl_show("frame");
    else
        f_list();
    return Outcome::normal;
}

// Also reached from finish_rounds for error pages and for the "process" chain; g.gcmd is set
// before each call.
Outcome query_path() {
    const std::string& cmd = g.gcmd;
    // With no command, a PATH_INFO ending in .gif, .jpg or .css is served and the request ends
    // with exit0.
    if (cmd.empty()) {
        const char* path = mygetenv("PATH_INFO");
        if (names_image(path)) {
            do_gif(path);
            return Outcome::exit0;
        }
    }
    imsg("Query cmd = %s", cmd.c_str());
    if (cmd == "url") return (r_url(), Outcome::normal);
    // The login page writes its own header: a remembered login that it
    // accepts sends the session cookies with it.
    if (!cmd.empty() && !is_one_of(cmd, {"lg", "item", "logout", "send_auto_login", "raw", "auto_login"})) do_content();

    if (cmd.empty()) return (f_login(0), Outcome::normal);
    if (cmd == "show_tpl") return (tpl_show_tpl(form_find("page")), Outcome::normal);
    if (cmd == "flogin") return (f_login_frames(), Outcome::normal);
    if (cmd == "logout") return logout_done(r_logout(0));
    if (cmd == "lg") return logout_done(r_logout(1));
    if (cmd == "login") return (r_login(0), Outcome::normal);
    if (cmd == "auto_login") return (r_login(1), Outcome::normal);
    if (cmd == "manager") return (f_manager(), Outcome::normal);
    if (cmd == "domanage") return (r_manager(), Outcome::normal);
    if (cmd == "showini") return (f_showini(), Outcome::normal);
    // Answers with a single "+OK" or "-ERR" line carrying the current error text.
    if (cmd == "check") {
        int ok = user_checkauth();
        gprintf(ok ? "+OK %s\n" : "-ERR %s\n", f_error_text());
        return Outcome::normal;
    }
    if (cmd == "test") return (f_test(g.program_path.c_str()), Outcome::normal);

    // Every command below needs a session, then a table entry, then the gate; a name with no entry
    // gets the "not available" page.
    if (!user_checkauth()) return Outcome::normal;
    if (const CommandEntry* c = find_query_command(cmd)) {
        if (!command_allowed(CommandTable::query, c->name)) return Outcome::normal;
        return run_entry(c->run(), c->fail_is_error);
    }
    command_not_available(cmd);
    return Outcome::normal;
}

namespace {

// Turns an outcome into the end of the request. A round either returns or dispatches again: an
// error page (f_error_do, not on the command line) reruns query_path with the query's "cmd", and
// after a success a "process" field runs one more command. The result is 0 for success or exit0
// and 1 for error.
int finish_rounds(Outcome out) {
    // Each extra dispatch (error_do, process) happens at most once, so this
    // loop runs at most three rounds; the bound only guards against mistakes.
    for (int round = 0; round < 6; round++) {
        if (out == Outcome::exit0) return 0;
        if (out == Outcome::login_done) {
            // Remembered in g so that auto_purge runs after the last round rather than the login
            // round.
            g.purge_after = true;
            out = Outcome::normal;
        }
        // An error outcome always gets some error text, so the page has something to show.
        if (out == Outcome::error && !*f_error_text()) f_error("%s", lang_get("Error processing command"));
        if (!g.gcl && f_error_do()) {
            set_gcmd(query_find("cmd"));
            out = query_path();
            continue;
        }
        f_error_clear();  // shown once; a chained command starts clean
        // On error the user's data is not written and POP is not closed.
        if (out == Outcome::error) {
            imsg("Finished with error cmd=%s\n\n", g.gcmd.c_str());
            fflush(stdout);
            user_release();
            return 1;
        }
        user_write();
        pop_close();
        imsg("Finished cmd=%s\n\n", g.gcmd.c_str());
        // g.process_done limits the chain to one extra command per request.
        if (!g.process_done) {
            const char* next = nform_find("process");
            if (next && *next) {
                g.process_done = true;
                set_gcmd(next);
                out = query_path();
                continue;
            }
        }
        fflush(stdout);
        user_release();
        if (g.purge_after) auto_purge();
        return 0;
    }
    // Reached only if six rounds pass without a return.
    user_release();
    return 1;
}

}  // namespace

int finish_request(Outcome first) {
    int status = finish_rounds(first);
    // Runs after all rounds, whatever the status, so only uploads a command kept with attach_keep
    // remain.
    uploads_remove();
    return status;
}
