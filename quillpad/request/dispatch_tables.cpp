// The command tables: every button and command name a page can send, and the
// handler it runs. Form buttons are tried in table order.
#include <cstring>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/dispatch.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"

namespace {

// Key pages: the encryption component does nothing in this system, so the
// key commands show their templates (or the message) and change nothing.
int pgp_keylist() { return tpl_show("keylist"); }
// Several button names share the key pages: keyadd, f_keymake and r_keymake all show "keymake",
// r_keyread and r_keysave both show "keyread", and f_keylist, r_keylist and the query command
// keylist show "keylist".
int pgp_keymake() { return tpl_show("keymake"); }
int pgp_keyread() { return tpl_show("keyread"); }

// Help and phelp appear in the button table and in both command tables with the same handler, so
// each reaches its template by whichever path the request arrives. The trash template is reached
// only through the form command empty_trash, while "empty" runs r_empty.
int show_help() { return tpl_show("help"); }
int show_phelp() { return tpl_show("phelp"); }
int show_menubar() { return tpl_show("menubar"); }
int show_trash() { return tpl_show("trash"); }

// Returns the frame template instead of the folder page only when both hold: the form field
// "newframe" is non-empty and g.xisframes is set. With either missing, f_fld_manage runs as usual.
int fld_manage() {
    if (*form_find("newframe") && g.xisframes) return tpl_show("frame");
    return f_fld_manage();
}

using B = ButtonTest;

// Scanned top to bottom and the first pressed entry wins. A form with both "new" and "logout" set
// runs f_send, not r_logout, because "new" comes first. Only the first thirteen entries and
// fld_rename log their name, and only logout has fail_is_error set. The ".x" names are extra names
// for the same handlers, as are "pass0".."pass3" for "set_pass0".."set_pass3".
const ButtonEntry form_buttons[] = {
    {"new", B::field, true, false, [] { return f_send(); }},
    {"new.x", B::field, true, false, [] { return f_send(); }},
    {"forward", B::field, true, false, [] { return r_forward(); }},
    {"logout", B::button, true, true, [] { return r_logout(0); }},
    {"show", B::field, true, false, [] { return f_show(); }},
    {"list", B::field, true, false, [] { return f_list(); }},
    {"list_new", B::field, true, false, [] { return f_list_new(); }},
    {"list_waste", B::field, true, false, [] { return f_list_waste(); }},
    {"list_copy", B::field, true, false, [] { return f_list_copy(); }},
    {"list_held", B::field, true, false, [] { return f_list_held(); }},
    {"list_new.x", B::field, true, false, [] { return f_list_new(); }},
    {"forward.x", B::field, true, false, [] { return r_forward(); }},
    {"list.x", B::field, true, false, [] { return f_list(); }},
    {"set_pass0", B::button, false, false, [] { return f_ch_pass(0); }},
    {"set_pass1", B::button, false, false, [] { return f_ch_pass(1); }},
    {"set_pass2", B::button, false, false, [] { return f_ch_pass(2); }},
    {"set_pass3", B::button, false, false, [] { return f_ch_pass(3); }},
    {"pass0", B::button, false, false, [] { return f_ch_pass(0); }},
    {"pass1", B::button, false, false, [] { return f_ch_pass(1); }},
    {"pass2", B::button, false, false, [] { return f_ch_pass(2); }},
    {"pass3", B::button, false, false, [] { return f_ch_pass(3); }},
    {"spell_fix", B::button, false, false, [] { return f_spell_fix(); }},
    {"spell_set", B::button, false, false, [] { return r_spell_set(); }},
    {"spell_add", B::button, false, false, [] { return r_spell_add(); }},
    {"spell_alt", B::button, false, false, [] { return r_spell_alt(); }},
    {"spell_done", B::button, false, false, [] { return r_spell_done(); }},
    {"spell_save", B::button, false, false, [] { return r_spell_save(); }},
    {"spell_edit", B::button, false, false, [] { return r_spell_edit(); }},
    {"addfrom", B::button, false, false, [] { return r_addfrom(); }},
    {"addfroma", B::button, false, false, [] { return r_addfroma(); }},
    {"help", B::button, false, false, show_help},
    {"phelp", B::button, false, false, show_phelp},
    {"setview", B::button, false, false, [] { return r_setview(); }},
    {"movesel", B::button, false, false, [] { return r_movesel(); }},
    {"moveto", B::button, false, false, [] { return r_moveto(0); }},
    {"moveton", B::button, false, false, [] { return r_moveto(1); }},
    {"copysel", B::button, false, false, [] { return r_copysel(); }},
    {"delsel", B::button, false, false, [] { return r_delsel(0); }},
    {"rejsel", B::button, false, false, [] { return r_delsel(1); }},
    {"delitem", B::button, false, false, [] { return r_delitem(0); }},
    {"delitemn", B::button, false, false, [] { return r_delitem(1); }},
    {"empty", B::button, false, false, [] { return r_empty(); }},
    {"config", B::button, false, false, [] { return f_config(); }},
    {"saveconfig", B::button, false, false, [] { return r_config(); }},
    {"pconf", B::button, false, false, [] { return f_pconf(0); }},
    {"savepconf", B::button, false, false, [] { return r_pconf(); }},
    {"dfltpconf", B::button, false, false, [] { return f_pconf(1); }},
    {"child_show", B::button, false, false, [] { return f_child_show(); }},
    {"child_release", B::button, false, false, [] { return r_childx(1, 1); }},
    {"child_save", B::button, false, false, [] { return r_child(1); }},
    {"child_load", B::button, false, false, [] { return r_child(0); }},
    {"child_accept", B::button, false, false, [] { return r_child_ar(1); }},
    {"child_reject", B::button, false, false, [] { return r_child_ar(0); }},
    {"reject", B::button, false, false, [] { return r_reject(); }},
    {"do_ch_pass", B::button, false, false, [] { return r_ch_pass(); }},
    {"rebuild_indexes", B::button, false, false, [] { return r_rebuild_indexes(); }},
    {"keyadd", B::button, false, false, pgp_keymake},
    {"f_keymake", B::button, false, false, pgp_keymake},
    {"r_keymake", B::button, false, false, pgp_keymake},
    {"r_keyread", B::button, false, false, pgp_keyread},
    {"r_keysave", B::button, false, false, pgp_keyread},
    {"f_keylist", B::button, false, false, pgp_keylist},
    {"r_keylist", B::button, false, false, pgp_keylist},
    {"edit_abook", B::button, false, false, [] { return f_edit_abook(); }},
    {"del_abook", B::button, false, false, [] { return f_del_abook(); }},
    {"switch", B::button, false, false, [] { return f_switch(); }},
    {"fswitch", B::button, false, false, [] { return f_switch(); }},
    {"spell_check", B::button, false, false, [] { return r_spell_check(); }},
    {"fld_manage", B::button, false, false, fld_manage},
    {"fld_create", B::button, false, false, [] { return r_fld_create(); }},
    {"fld_delete", B::button, false, false, [] { return r_fld_delete(); }},
    {"fld_rename", B::prefix, true, false, [] { return r_fld_rename(); }},
};

// Matched on the exact command name, not tested in order like the buttons. Both "send" and
// "dosend" run r_send here, and logout is the only entry whose failure ends on the error path.
const CommandEntry form_commands[] = {
    {"send_auto_login", [] { return r_send_auto_login(); }, false},
    {"pick_edit", [] { return f_pick(); }, false},
    {"addfrom", [] { return r_addfrom(); }, false},
    {"addfroma", [] { return r_addfroma(); }, false},
    {"edit_abook", [] { return f_edit_abook(); }, false},
    {"list", [] { return f_list(); }, false},
    {"list_held", [] { return f_list_held(); }, false},
    {"send", [] { return r_send(); }, false},
    {"dosend", [] { return r_send(); }, false},
    {"help", show_help, false},
    {"phelp", show_phelp, false},
    {"empty_trash", show_trash, false},
    {"empty", [] { return r_empty(); }, false},
    {"pick_set", [] { return r_pick(); }, false},
    {"child_load", [] { return r_child(0); }, false},
    {"doforward", [] { return r_doforward(); }, false},
    {"checknew", [] { return f_list_new(); }, false},
    {"new", [] { return f_send(); }, false},
    {"delsel", [] { return r_delsel(0); }, false},
    {"logout", [] { return r_logout(0); }, true},
};

// No entry here has fail_is_error set. "send" runs f_send here but r_send in the form table, so
// the same name does different work depending on the path. "item_pgp" runs the same f_item as
// "item".
const CommandEntry query_commands[] = {
    {"list", [] { return f_list(); }, false},
    {"list_new", [] { return f_list_new(); }, false},
    {"checknew", [] { return f_list_new(); }, false},
    {"list_copy", [] { return f_list_copy(); }, false},
    {"list_waste", [] { return f_list_waste(); }, false},
    {"stub", [] { return f_stub(); }, false},
    {"show", [] { return f_show(); }, false},
    {"fld_delete", [] { return r_fld_delete(); }, false},
    {"fld_create", [] { return r_fld_create(); }, false},
    {"delitem", [] { return r_delitem(0); }, false},
    {"delitemn", [] { return r_delitem(1); }, false},
    {"delsel", [] { return r_delsel(0); }, false},
    {"item", [] { return f_item(); }, false},
    {"raw", [] { return f_raw(); }, false},
    {"addfrom", [] { return r_addfrom(); }, false},
    {"addfroma", [] { return r_addfroma(); }, false},
    {"pick_edit", [] { return f_pick(); }, false},
    {"edit_abook", [] { return f_edit_abook(); }, false},
    {"send_auto_login", [] { return r_send_auto_login(); }, false},
    {"send", [] { return f_send(); }, false},
    {"new", [] { return f_send(); }, false},
    {"dosend", [] { return r_send(); }, false},
    {"reply", [] { return f_reply(); }, false},
    {"replyall", [] { return f_replyall(); }, false},
    {"forward_edit", [] { return f_forward_edit(); }, false},
    {"forward", [] { return r_forward(); }, false},
    {"menubar", show_menubar, false},
    {"keylist", pgp_keylist, false},
    {"item_pgp", [] { return f_item(); }, false},
    {"spell_fix", [] { return f_spell_fix(); }, false},
    {"config", [] { return f_config(); }, false},
    {"saveconfig", [] { return r_config(); }, false},
    {"rebuild_indexes", [] { return r_rebuild_indexes(); }, false},
    {"child_show", [] { return f_child_show(); }, false},
    {"child_save", [] { return r_child(1); }, false},
    {"child_release", [] { return r_childx(1, 1); }, false},
    {"child_load", [] { return r_child(0); }, false},
    {"child_accept", [] { return r_child_ar(1); }, false},
    {"child_reject", [] { return r_child_ar(0); }, false},
    {"reject", [] { return r_reject(); }, false},
    {"pconf", [] { return f_pconf(0); }, false},
    {"dfltpconf", [] { return f_pconf(1); }, false},
    {"empty", [] { return r_empty(); }, false},
    {"help", show_help, false},
    {"phelp", show_phelp, false},
};

// Linear, case-sensitive comparison of `cmd` against each entry name. It returns the first match,
// or null when none matches; an empty `cmd` matches nothing, since no entry has an empty name. The
// size N comes from the array, so adding a row needs no count to be kept in step.
template <size_t N>
const CommandEntry* find_in(const CommandEntry (&table)[N], std::string_view cmd) {
    for (const CommandEntry& e : table)
        if (cmd == e.name) return &e;
    return nullptr;
}

}  // namespace

// Each entry is checked by the test its `test` field names, and the loop returns at the first hit,
// so table order decides which button wins when a form carries several.
const ButtonEntry* find_form_button() {
    for (const ButtonEntry& b : form_buttons) {
        switch (b.test) {
            case ButtonTest::field:
                // A field counts as pressed when form_find gives a non-empty value. A field sent
                // with an empty value is treated as not pressed.
                if (*form_find(b.name)) return &b;
                break;
            case ButtonTest::button:
                // Button entries are decided by ispressed rather than by reading the value here.
                if (ispressed(b.name)) return &b;
                break;
            case ButtonTest::prefix:
                // Only fld_rename uses this test. Any non-zero result of form_findn counts as a
                // hit.
                if (form_findn(b.name)) return &b;
                break;
        }
    }
    // No entry matched: the caller gets null and decides what to do with a form without a known
    // button.
    return nullptr;
}

// Both lookups go through find_in, so they share its rule of first exact match or null.
const CommandEntry* find_form_command(std::string_view cmd) { return find_in(form_commands, cmd); }
const CommandEntry* find_query_command(std::string_view cmd) { return find_in(query_commands, cmd); }

// Copies the form's dstfld value into fld and then lists. f_list runs after the copy, so any read
// of fld it makes sees the new value. An empty dstfld makes fld empty.
int f_switch() {
    form_put("fld", form_find("dstfld"));
    return f_list();
}
