// Copying one message into another folder, and the move and copy commands.
// A move deletes the source only after the destination holds both the
// message file and its index line, so a failed copy never loses mail.
#include <cstdlib>
#include <string>

#include "quillpad/folder/done_message.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/sel_ops.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"

int fld_item_copy(int src, int id, int dst) {
    imsg("fld_item_copy %d:%d -> %d\n", src, id, dst);
    int i = fld_findid(id);
    if (i < 0) {
        imsg("Cant find message %d\n", id);
        return 0;
    }
    if (fld_getrec(i)->has_flag("rbody,")) {
        if (src != 0 || !pop_read_rbody(i)) {
            f_error("%s", lang_get("pop read of remote message failed\n"));
            return 0;
        }
        fld_write(src);
        i = fld_findid(id);
        if (i < 0) return 0;
    }
    IdxRec rec;
    rec_copy(rec, *fld_getrec(i));
    rec.set(H_REMOTE, "0");
    const std::string from = fld_msg_path(src, id);
    if (!fld_push()) {
        emsg("fld_item_copy: an index is already saved\n");
        return 0;
    }
    if (!fld_readxov(dst)) {
        fld_pop();
        return 0;
    }
    const size_t errs_before = std::string(f_error_text()).size();
    // The file is in place before its index line: a request killed between
    // the two leaves a file without a record, never a record without its file.
    int newid = fld_addxov(rec, [&](int id) {
        const std::string to = fld_msg_path(dst, id);
        imsg("Copy file %s -> %s\n", from.c_str(), to.c_str());
        if (lib_copy_file(from, to)) return true;
        f_error(lang_get("Could not copy file %s %s\n"), from.c_str(), to.c_str());
        return false;
    });
    int ok = 1;
    if (newid < 0) {
        if (std::string(f_error_text()).size() > errs_before) {
            ok = 0;  // the file or the destination index could not be written
        } else {
            imsg("Message (%s) already in destination folder\n", rec.str(H_SUBJECT).c_str());
        }
    }
    fld_pop();
    return ok;
}

// Moves (or copies) the given messages of the current folder to dst.
static int move_ids(const std::vector<int>& ids, int dst, bool keep_source, const char* what) {
    const int src = xu.xfolder;
    std::vector<int> moved;
    int total = static_cast<int>(ids.size());
    for (int k = 0; k < total; k++) {
        imsg("%s selection %d/%d %d to folder %d\n", what, k + 1, total, ids[static_cast<size_t>(k)], dst);
        if (fld_item_copy(src, ids[static_cast<size_t>(k)], dst)) moved.push_back(ids[static_cast<size_t>(k)]);
    }
    if (!keep_source && !moved.empty()) {
        if (src == 0) sel_pop_delete(moved);
        sel_remove(src, moved);
    }
    if (keep_source)
        say_count_done(static_cast<int>(moved.size()), "1 message copied to %s", "%d messages copied to %s",
                       get_xfld_name(dst));
    else
        say_count_done(static_cast<int>(moved.size()), "1 message moved to %s", "%d messages moved to %s",
                       get_xfld_name(dst));
    g.ui_changed = true;
    return 1;
}

static bool dst_ok(int src, int dst) {
    if (dst == src) {
        f_error("%s", lang_get("Source=Destination  Select a different destination folder"));
        return false;
    }
    if (dst < 0 || dst >= MAX_FLD || xu.xfld_name[static_cast<size_t>(dst)].empty()) {
        f_error(lang_get("Folder %d does not exist\n"), dst);
        return false;
    }
    return true;
}

static int sel_command(bool keep_source, const char* what) {
    if (!user_checkauth()) return 0;
    sel_take_folders();
    if (dst_ok(xu.xfolder, xu.xdstfld) && sel_read_current() && get_sel() > 0)
        move_ids(fops.sel, xu.xdstfld, keep_source, what);
    else if (fops.sel.empty() && !*f_error_text())
        f_error("%s", lang_get("No items selected\n"));
    pop_close();
    return fld_show(xu.xfolder);
}

int r_movesel() { return sel_command(false, "move"); }
int r_copysel() { return sel_command(true, "copy"); }

int r_moveto(int show_next) {
    if (!user_checkauth()) return 0;
    sel_take_folders();
    int id = atoi(form_find("item"));
    int next = -1;
    if (dst_ok(xu.xfolder, xu.xdstfld) && sel_read_current()) {
        next = sel_next_id(id);
        imsg("move %d to folder %d\n", id, xu.xdstfld);
        if (fld_findid(id) < 0) f_error(lang_get("Could not find id to del %d\n"), id);
        else move_ids({id}, xu.xdstfld, false, "move");
    }
    pop_close();
    return sel_show_next(show_next, next);
}
