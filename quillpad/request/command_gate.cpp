// The commands that only show pages (see command_gate.h).
#include "quillpad/request/command_gate.h"

#include "quillpad/config/log.h"
#include "quillpad/request/request_proof.h"

namespace {

// Form buttons that show a page or switch the view.
constexpr std::string_view shows_buttons[] = {
    "new",       "new.x",    "show",      "list",      "list_new",  "list_waste", "list_copy", "list_held",
    "list_new.x", "list.x",  "set_pass0", "set_pass1", "set_pass2", "set_pass3",  "pass0",     "pass1",
    "pass2",     "pass3",    "spell_fix", "help",      "phelp",     "config",     "pconf",
    "child_show", "keyadd",  "f_keymake", "f_keylist", "edit_abook", "switch",    "fswitch",   "fld_manage",
};

// Form commands (the field "cmd") that show a page.
constexpr std::string_view shows_form[] = {
    "pick_edit", "edit_abook", "list", "list_held", "help", "phelp", "empty_trash", "checknew", "new",
};

// Query commands that show a page. "send" here is the compose form.
constexpr std::string_view shows_query[] = {
    "list",  "list_new", "checknew",     "list_copy", "list_waste", "stub",   "show",     "item",
    "raw",   "pick_edit", "edit_abook",  "send",      "new",        "reply",  "replyall", "forward_edit",
    "menubar", "keylist", "item_pgp",    "spell_fix", "config",     "child_show", "pconf",
    "help",  "phelp",
};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

bool command_shows_only(CommandTable table, std::string_view name) {
    switch (table) {
        case CommandTable::button: return listed(shows_buttons, name);
        case CommandTable::form: return listed(shows_form, name);
        case CommandTable::query: return listed(shows_query, name);
    }
    return false;
}

bool command_allowed(CommandTable table, std::string_view name) {
    if (command_shows_only(table, name) || request_has_proof()) return true;
    imsg("Refused %.*s: it changes something and the request carries no proof\n", static_cast<int>(name.size()),
         name.data());
    return request_proven();
}
