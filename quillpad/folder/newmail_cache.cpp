// The new-mail folder as a cache of the POP3 mailbox: dropping cached copies
// of messages that stay on the server, and records of messages that are gone.
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/request/state.h"

int clear_unseen() {
    int changed = 0;
    for (IdxRec& r : fldst.mainidx.recs) {
        if (!r.has_flag("unseen,")) continue;  // most records: nothing to copy or change
        std::string flags = r.str(H_FLAGS);
        if (flag_remove(flags, "unseen,")) {
            r.set(H_FLAGS, flags);
            changed = 1;
        }
    }
    return changed;
}

int empty_newmail(int purge) {
    const bool verbose = !purge || log_topic("purge");
    if (!fld_readxov(0)) return 0;
    g.ui_changed = true;
    bool changed = clear_unseen() != 0;
    if (xu.xpop_del[0]) {
        if (verbose) imsg("empty_newmail: Using empty_remote_newmail instead  as pop_delete true\n");
        if (changed) fld_write(0);
        return empty_remote_newmail(false, purge != 0);
    }
    FolderIndex& idx = fldst.mainidx;
    if (verbose) imsg(idx.num() ? "Emptying new mail cache" : "New mail cache empty");
    const bool keep = ini_true(I_KEEP_INDEX);
    int removed = 0;
    for (int i = 0; i < idx.num(); i++) {
        IdxRec& r = idx.recs[static_cast<size_t>(i)];
        std::string_view remote = r.get(H_REMOTE);
        if (!remote.empty() && remote != "1") continue;
        int id = fld_get_id(i);
        std::string path = fld_msg_path(0, id);
        if (!myremove(path)) {
            if (verbose) imsg("NM: Cannot remove file %d %s\n", id, path.c_str());
            continue;
        }
        removed++;
        if (keep) r.flag_add("new,");
        else fld_delrec(i);
    }
    if (removed || changed) fld_write(0);
    return removed;
}

// The listing's stale-record step (records gone from the server).
int empty_new() { return fetch_drop_stale(); }
