// The parent's commands: the "child" page, taking a child on (with the
// child's POP3 password), storing or releasing its sender lists, accepting
// or rejecting the sender of a held message; and every user's own reject.
// Each command that changes something needs the request's proof and the
// user's lock. A child is one this user took on with its password (the
// user's own list of children) and whose file names this user as parent:
// neither a typed address nor a forged reply address is enough.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/nlib.h"
#include "lib/wild.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdir.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/filter/child.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/sel_ops.h"
#include "quillpad/message/line_source.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/send/forward.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

bool may_change() {
    if (!user_checkauth() || !request_proven()) return false;
    if (ulock.read_only) {
        f_error("%s", lang_get("Server busy, please try again."));
        return false;
    }
    return true;
}

void set_lines(const char* name, const std::list<std::string>& list) {
    std::vector<std::string> items;
    for (const std::string& s : list) items.push_back(value_encode(s));
    var_set_list(name, items);
}

void forget_child(const std::string& child) {
    xu.children.remove_if([&](const std::string& c) { return lc_equal(c, child); });
    xu.child_edit = xu.children.empty() ? std::string() : xu.children.front();
    g.ui_changed = true;
}

// The child's POP3 password, tried on the child's server: the proof that
// this user may supervise it. The child joins the user's list when it holds.
bool pop_check_parent(const std::string& child) {
    const char* pass = nform_find("child_pass");
    if (!pass || !*pass) return false;
    size_t at = child.rfind('@');
    if (child.empty() || at == std::string::npos) {
        imsg("child empty");
        return false;
    }
    std::string user = child.substr(0, at), host = child.substr(at + 1);
    // The same hosts a login may use: a typed address must not make the
    // server knock on any host it names.
    const char* valid = wm_ini_get(I_VALID_POP);
    if (*valid && !list_match(valid, host)) {
        f_error(lang_get("Invalid POP host %s\n"), host.c_str());
        return false;
    }
    int ok = pop_open_check(user.c_str(), pass, host.c_str(), get_port());
    pop_close();
    if (!ok) {
        f_error(lang_get("Not registered as parent of %s"), child.c_str());
        return false;
    }
    bool known = false;
    for (const std::string& c : xu.children)
        if (lc_equal(c, child)) known = true;
    if (!known) xu.children.push_front(child);
    g.ui_changed = true;
    return true;
}

std::list<std::string> form_list_of(const char* field) {
    std::list<std::string> out;
    for (const std::string& l : form_lines(field))
        if (l.find_first_not_of(" \t") != std::string::npos) user_list_add(out, l.substr(0, 511));
    out.reverse();
    return out;
}

// The held message's record: its sender, the original To and the child.
struct Held {
    int id = -1;
    std::string sender, to, child;
};

bool held_message(Held& h, const char* what) {
    sel_take_folders();
    h.id = atoi(form_find("item"));
    int i = sel_read_current() ? fld_findid(h.id) : -1;
    if (i < 0) {
        imsg("%s", what);
        f_error("%s", lang_get(what));
        return false;
    }
    const IdxRec& r = *fld_getrec(i);
    std::string_view s = r.get(H_SENDER);
    if (s.empty()) s = r.get(H_REPLY_TO);
    if (s.empty()) s = r.get(H_FROM);
    h.sender = user_bare_addr(s);
    h.to = user_bare_addr(r.get(H_TO));
    std::string_view c = r.get(H_X_CHILD_TO);
    if (c.empty()) c = r.get(H_RESENT_FROM);
    size_t a = c.find_first_not_of(" \t"), b = c.find_last_not_of(" \t");
    h.child = a == std::string_view::npos ? std::string() : std::string(c.substr(a, b - a + 1)).substr(0, 255);
    return true;
}

// After a held message is dealt with: gone from the server and the folder,
// and the message now at its place is shown.
int drop_and_show_next(int id) {
    int next = sel_next_id(id);
    if (xu.xfolder == 0) sel_pop_delete({id});
    sel_remove(xu.xfolder, {id});
    pop_close();
    g.ui_changed = true;
    return sel_show_next(1, next);
}

// Where the accepted message goes: the child's own reply address, else the
// message's original recipient.
std::string child_mailbox(const std::string& child, const std::string& to) {
    if (FILE* f = fopen(user_file(child).c_str(), "rb")) {
        char buf[2048];
        while (fgets(buf, sizeof buf, f)) {
            std::string l(buf);
            if (l.compare(0, 11, "dflt_reply ") == 0) {
                std::string a = user_bare_addr(l.substr(11));
                if (!a.empty()) {
                    fclose(f);
                    return a;
                }
            }
        }
        fclose(f);
    }
    return to;
}

}  // namespace

int f_child_show() {
    if (!user_checkauth()) return 0;
    imsg("child_show");
    const std::string& child = xu.child_edit;
    if (child.empty()) {
        f_error("%s", lang_get("Invalid child"));
    } else {
        ChildFile f;
        if (!child_read(child, f)) {
            imsg("Can't open child's user.dat %s: %s", child.c_str(), strerror(errno));
            f_error("%s", lang_get("Can't open child's user.dat try again later"));
        } else if (!file_check_parent(child)) {
            f_error(lang_get("You are not registered as parent of %s"), child.c_str());
        } else {
            set_lines("ch_accept_from", f.accept_from);
            set_lines("ch_reject_from", f.reject_from);
        }
    }
    std::string pick = "<option value=\"\">" + value_encode(lang_get("(select child)")) + "</option>\n";
    for (const std::string& c : xu.children)
        pick += "<option value=\"" + value_encode(c) + "\"" + (lc_equal(c, child) ? " selected" : "") + ">" +
                value_encode(c) + "</option>\n";
    var_set("child_pick", pick);
    set_lines("children", xu.children);
    var_set("child_edit", value_encode(child));
    if (*form_find("newframe") && xu.xisframes) return tpl_show("frame");
    return tpl_show("child");
}

int r_child(int save) { return r_childx(save, 0); }

int r_childx(int save, int release) {
    if (!may_change()) return 0;
    imsg(save ? "save child" : "load child");
    // "child_new" (an address typed to take a child on) wins over the
    // choice of an existing child ("child_edit").
    const char* typed = nform_find("child_new");
    if (!typed || !*typed) typed = nform_find("child_edit");
    if (typed && *typed) {
        std::string child = child_login(typed);
        if (child.empty()) {
            f_error("%s", lang_get("Invalid child"));
            return f_child_show();
        }
        xu.child_edit = child;
        g.ui_changed = true;
    }
    const std::string child = xu.child_edit;
    if (child.empty()) {
        f_error("%s", lang_get("Invalid child"));
        return f_child_show();
    }
    bool verified = pop_check_parent(child);
    if (save) {
        if (!xu.parent.empty()) {
            f_error("%s", lang_get("Sorry children cant be parents"));
            return f_child_show();
        }
        if (!verified && !file_check_parent(child)) {
            f_error(lang_get("Not registered as parent of %s"), child.c_str());
            forget_child(child);
            return f_child_show();
        }
        ChildFile lists;
        lists.parent = parent_address();
        lists.accept_from = form_list_of("ch_accept_from");
        lists.reject_from = form_list_of("ch_reject_from");
        if (!child_rewrite(child, lists, release != 0)) return f_child_show();
    } else if (verified && !release) {
        if (!xu.parent.empty()) {
            f_error("%s", lang_get("Sorry children cant be parents"));
            return f_child_show();
        }
        // Taken on: the child keeps its lists and names this user as parent.
        ChildFile f;
        if (!child_read(child, f)) {
            f_error("%s", lang_get("Cant append to user.dat for child"));
            return f_child_show();
        }
        f.parent = parent_address();
        if (!child_rewrite(child, f, false)) return f_child_show();
    }
    if (release) forget_child(child);
    g.ui_changed = true;
    return f_child_show();
}

int r_child_ar(int accept) {
    if (!may_change()) return 0;
    Held h;
    if (!held_message(h, "Cant find child accept/reject item")) return fld_show(xu.xfolder);
    const char* missing = h.sender.empty() ? "r_child_ar: no sender"
                          : h.to.empty()   ? "r_child_ar: no to"
                          : h.child.empty() ? "r_child_ar: no resent-from or x-child-to"
                                            : nullptr;
    if (missing) {
        imsg("%s", missing);
        f_error("%s", lang_get("Invalid format for forwarded child's message"));
        return fld_show(xu.xfolder);
    }
    if (!file_check_parent(h.child)) {
        f_error(lang_get("You are not recorded as parent of %s"), h.child.c_str());
        return fld_show(xu.xfolder);
    }
    if (!child_append(h.child, (accept ? "af: " : "rf: ") + h.sender)) return fld_show(xu.xfolder);
    if (accept) {
        int id = h.id;
        std::string path = stored_message(xu.xfolder, id);
        FileLines msg;
        if (path.empty() || !msg.open(path)) {
            imsg("r_child_ar: Cannot get message to forward");
            return fld_show(xu.xfolder);
        }
        ForwardArgs a;
        a.to = child_mailbox(h.child, h.to);
        a.from = parent_address();
        a.resent_from = a.from;
        if (!forward_msg(msg, a)) return fld_show(xu.xfolder);
        h.id = id;
    }
    return drop_and_show_next(h.id);
}

int r_reject() {
    if (!may_change()) return 0;
    Held h;
    if (!held_message(h, "Cant find reject item")) return fld_show(xu.xfolder);
    if (h.sender.empty()) {
        imsg("r_reject: no sender");
    } else {
        user_list_add(xu.reject_from, h.sender);
        g.ui_changed = true;
    }
    return drop_and_show_next(h.id);
}
