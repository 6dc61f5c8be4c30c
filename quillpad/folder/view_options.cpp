// Message view options and the sender shortcuts of the message page.
#include <string>

#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

// Each flag is set from its checkbox, so an unticked box clears it. Without the folder lock no
// flag changes, and the message page is shown either way.
int r_setview() {
    if (!user_checkauth()) return 0;
    if (!fld_lock_held()) return f_item();
    xu.v_font = form_true("v_font");
    xu.v_inline = form_true("v_inline");
    xu.v_asis = form_true("v_asis");
    xu.v_headers = form_true("v_headers");
    g.ui_changed = true;
    return f_item();
}

// A non-empty "item" field returns to the message page, else to the pick page.
static int after_addfrom() {
    if (*form_find("item")) return f_item();
    return f_pick();
}

int r_addfrom() {
    if (!user_checkauth()) return 0;
    if (!fld_lock_held()) return after_addfrom();
    const char* from = form_find("h_from");
    user_addfrom(1, from);
    // The encoded address is cut to 1000 bytes, leaving room in the 1200-byte buffer for the
    // translated text.
    char buf[1200];
    snprintf(buf, sizeof buf, lang_get("Added %s to your pick list"), value_encode(from).substr(0, 1000).c_str());
    var_set("msg", buf);
    g.ui_changed = true;
    return after_addfrom();
}

int r_addfroma() {
    if (!user_checkauth()) return 0;
    if (!fld_lock_held()) return after_addfrom();
    const char* from = form_find("h_from");
    // The message is set only when the add succeeds; both values are cut to 600 bytes for the
    // 1400-byte buffer.
    if (user_addfroma(from)) {
        char buf[1400];
        snprintf(buf, sizeof buf, lang_get("Added %s to your %s address book"), value_encode(from).substr(0, 600).c_str(),
                 value_encode(xu.xadd_book).substr(0, 600).c_str());
        var_set("msg", buf);
    }
    return after_addfrom();
}
