// The trash: its confirmation page and emptying it.
#include <string>

#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

// Removes each trash message's file and drops its record whether or not the file could be removed,
// then writes the trash index back; returns only the count of files removed. Logging is quiet when
// purging unless the "purge" topic is on.
int empty_trash(int purge) {
    const bool verbose = !purge || log_topic("purge");
    // An out-of-range trash folder number or a failed index read returns 0 before anything is
    // marked changed.
    if (xu.xwaste < 0 || xu.xwaste >= MAX_FLD || !fld_readxov(xu.xwaste)) return 0;
    g.ui_changed = true;
    FolderIndex& idx = fldst.mainidx;
    if (idx.num() == 0) {
        if (verbose) imsg("Trash empty");
        return 0;
    }
    int removed = 0;
    for (int i = 0; i < idx.num(); i++) {
        int id = fld_get_id(i);
        std::string path = fld_msg_path(xu.xwaste, id);
        if (!myremove(path)) {
            emsg("Trash: Cannot remove file %d %s\n", id, path.c_str());
        } else {
            removed++;
            if (verbose) imsg("Removed deleted item %s\n", path.c_str());
        }
        fld_delrec(i);
    }
    fld_write(xu.xwaste);
    return removed;
}

int r_empty() {
    if (!user_checkauth()) return 0;
    // Without the folder lock nothing is emptied and the current folder is shown again.
    if (!fld_lock_held()) return fld_show(xu.xfolder);
    empty_trash(0);
    var_set("msg", lang_get("Your trash has been emptied"));
    fld_page_vars();
    return tpl_show("ok");
}

// Only the confirmation page; r_empty does the emptying.
int f_empty() {
    fld_page_vars();
    return tpl_show("trash");
}
