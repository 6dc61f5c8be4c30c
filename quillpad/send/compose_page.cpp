// The compose page.
#include <unistd.h>

#include <string>

#include "quillpad/abook/abook.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/compose.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

void compose_page_vars() {
    fld_picklist("rfldlist", xu.grdst > 0 ? xu.grdst : xu.xcopyfld);
    abooks_picklist();
    user_picklist();
    if (const char* to = nform_find("to"); to && *to) {
        var_set("h_from", value_encode(rfc1522s(to)));
        var_set("a_from", value_encode(addr_only(to)));
    }
    // Only the user's own pages may change what is stored; a page opened from
    // another site with the cookie alone is shown and changes nothing.
    if (!request_has_proof()) return;
    xu.g_sw_shown = 1;
    g.ui_changed = true;
}

int show_compose(const char* page) {
    int shown = tpl_show(page);
    // A new message starts the spelling checker afresh.
    if (!request_has_proof()) return shown;
    unlink(user_fname("spell.dat").c_str());
    unlink(user_fname("spell.msg").c_str());
    return shown;
}

int f_send() {
    if (!user_checkauth()) return 0;
    compose_page_vars();
    return show_compose("send");
}
