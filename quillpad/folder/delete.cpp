// Selections and deleting messages: to the trash first unless the folder is
// the trash or the site has no trash, from the POP3 server too in the inbox,
// optionally rejecting the senders.
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "quillpad/folder/done_message.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/sel_ops.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"

// Only non-empty form values replace the stored folder numbers. A non-numeric value gives folder 0
// through atoi.
void sel_take_folders() {
    if (const char* f = nform_find("fld"); f && *f) xu.xfolder = atoi(f);
    if (const char* d = nform_find("dstfld"); d && *d) xu.xdstfld = atoi(d);
}

// The lock is checked before reading. A read-only request reports busy and loads no index.
int sel_read_current() {
    if (!fld_lock_held()) return 0;
    if (fld_readxov(xu.xfolder)) return 1;
    f_error("%s", lang_get("Folder read failed"));
    return 0;
}

// Form fields "sel_<id>" with value "on" select messages. Ids are collected in index order, not
// form order. Ids not in the current index are ignored. At MAX_SEL it stops and records an error,
// but keeps what it has. Returns the count, and 0 when nothing was ticked.
int get_sel() {
    fops.sel.clear();
    // One pass over the form instead of one look-up per record.
    std::unordered_set<std::string> on;
    std::string name, value;
    for (int i = 0; form_get_pair(i, name, value); i++)
        if (name.compare(0, 4, "sel_") == 0 && value == "on") on.insert(name.substr(4));
    if (on.empty()) return 0;
    for (const IdxRec& r : fldst.mainidx.recs) {
        if (!on.count(r.str(H_ID))) continue;
        if (static_cast<int>(fops.sel.size()) >= MAX_SEL) {
            f_error(lang_get("Too many messages selected processing first %d"), MAX_SEL);
            break;
        }
        fops.sel.push_back(atoi(r.str(H_ID).c_str()));
    }
    return static_cast<int>(fops.sel.size());
}

// Looks records up in the loaded index, so it must run before they are removed. Only records
// marked remote are deleted on the server.
void sel_pop_delete(const std::vector<int>& ids) {
    for (int id : ids) {
        int i = fld_findid(id);
        if (i < 0 || !fld_get_remote(i)) continue;
        imsg("POP Delete %d\n", id);
        r_delpop(true, fld_get_uidl(i));
    }
}

// Unknown ids are skipped. Returns 1 when nothing was removed. If the index write fails, it
// returns 0 and no file is deleted; a file that will not delete is only logged.
int sel_remove(int src, const std::vector<int>& ids) {
    std::vector<std::string> files;
    for (int id : ids) {
        int i = fld_findid(id);
        if (i < 0) {
            imsg("Could not find id to del %d\n", id);
            continue;
        }
        fld_delrec(i);
        files.push_back(fld_msg_path(src, id));
    }
    if (files.empty()) return 1;
    // Index first: a request cut short here leaves a spare file, never a
    // record without its file.
    if (!fld_write(src)) return 0;
    for (const std::string& f : files)
        if (!myremove(f)) imsg("Del Item: Cannot remove file %s\n", f.c_str());
    return 1;
}

int fld_item_del(int folder, int id) {
    if (!fld_readxov(folder)) return 0;
    if (fld_findid(id) < 0) {
        imsg("Could not find id to del %d\n", id);
        return 0;
    }
    return sel_remove(folder, {id});
}

// The index refers to the currently loaded index, and its id is looked up before removal.
int fld_item_del_i(int folder, int index) {
    int id = fld_get_id(index);
    if (id < 0) return 0;
    return sel_remove(folder, {id});
}

// Prefers the record before, else the one after. For example, at index 0 of three records it
// returns the id at index 1. Returns -1 for an unknown id or a lone record.
int sel_next_id(int id) {
    int i = fld_findid(id);
    if (i < 0) return -1;
    if (i > 0) return fld_get_id(i - 1);
    if (i + 1 < fldst.mainidx.num()) return fld_get_id(i + 1);
    return -1;
}

// The next message is shown only when asked for, when one exists, and when no error was recorded
// in this request. Otherwise the folder list is shown.
int sel_show_next(int show_next, int next) {
    if (show_next && next >= 0 && !*f_error_text()) {
        form_put("item", std::to_string(next).c_str());
        form_put("fld", std::to_string(xu.xfolder).c_str());
        return f_item();
    }
    return fld_show(xu.xfolder);
}

// The sender to reject: Sender, else Reply-To, else From, as a bare address.
static void reject_sender(const IdxRec& r) {
    std::string_view who = r.get(H_SENDER);
    if (who.empty()) who = r.get(H_REPLY_TO);
    if (who.empty()) who = r.get(H_FROM);
    std::string bare = user_bare_addr(who);
    if (bare.empty()) {
        imsg("r_reject: no sender");
        return;
    }
    // Setting ui_changed marks the user data as changed.
    user_list_add(xu.reject_from, bare);
    g.ui_changed = true;
}

// Trash is used unless the source is the trash, the site has no trash, or the trash slot is
// unnamed.
static void delete_ids(const std::vector<int>& ids, bool reject) {
    const int src = xu.xfolder;
    const bool to_trash = src != xu.xwaste && !no_trash() && xu.xwaste >= 0 &&
                          !xu.xfld_name[static_cast<size_t>(xu.xwaste)].empty();
    std::vector<int> gone;
    int total = static_cast<int>(ids.size());
    for (int k = 0; k < total; k++) {
        int id = ids[static_cast<size_t>(k)];
        imsg("del selection %d/%d %d\n", k + 1, total, id);
        // A message whose trash copy failed stays where it is.
        if (to_trash && !fld_item_copy(src, id, xu.xwaste)) continue;
        if (reject) {
            int i = fld_findid(id);
            if (i >= 0) reject_sender(*fld_getrec(i));
        }
        gone.push_back(id);
    }
    // In the inbox the POP deletes run before sel_remove, which drops the records they read the
    // remote flag and UIDL from. The done message counts only messages actually removed.
    if (src == 0) sel_pop_delete(gone);
    sel_remove(src, gone);
    if (to_trash)
        say_count_done(static_cast<int>(gone.size()), "1 message moved to %s", "%d messages moved to %s",
                       get_xfld_name(xu.xwaste));
    else
        say_count_done(static_cast<int>(gone.size()), "1 message deleted", "%d messages deleted", "");
    g.ui_changed = true;
}

int r_delsel(int reject) {
    if (!user_checkauth()) return 0;
    sel_take_folders();
    if (sel_read_current()) {
        if (get_sel() > 0) delete_ids(fops.sel, reject != 0);
        else if (!*f_error_text()) f_error("%s", lang_get("No items selected\n"));
    }
    // Closed on every path, including a busy or failed read.
    pop_close();
    return fld_show(xu.xfolder);
}

int r_delitem(int show_next) {
    if (!user_checkauth()) return 0;
    sel_take_folders();
    int id = atoi(form_find("item"));
    int next = -1;
    if (sel_read_current()) {
        // Found before deleting, since the deleted id can no longer be located afterwards.
        next = sel_next_id(id);
        if (fld_findid(id) < 0) f_error(lang_get("Could not find id to del %d\n"), id);
        else delete_ids({id}, false);
    }
    pop_close();
    return sel_show_next(show_next, next);
}

// The folder comes from the caller, not the form, and becomes the current folder.
int r_item_del(int fld, int item) {
    if (!user_checkauth()) return 0;
    xu.xfolder = fld;
    if (sel_read_current()) {
        if (fld_findid(item) < 0) f_error(lang_get("Could not find id to del %d\n"), item);
        else delete_ids({item}, false);
    }
    pop_close();
    return fld_show(xu.xfolder);
}
