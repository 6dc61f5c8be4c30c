// Folder management: the folders page, creating, renaming and deleting
// folders. Folder 0, the trash and the copies folder are fixed.
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/wild.h"
#include "quillpad/folder/done_message.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"

namespace {

// A folder name as stored: control characters (which would break the user
// data file's lines) become blanks, surrounding blanks go, 200 characters.
std::string clean_name(const char* in) {
    // A null input gives an empty name. The length is cut first, then control characters are
    // blanked and blanks trimmed, so "  Work\t" becomes "Work".
    std::string s(in ? in : "");
    if (s.size() > FLD_NAME_MAX) s.resize(FLD_NAME_MAX);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Folder 0, the trash and the copies folder are the ones that cannot be renamed or deleted.
bool is_fixed(int n) { return n == 0 || n == xu.xwaste || n == xu.xcopyfld; }

bool named(int n) { return n >= 0 && n < MAX_FLD && !xu.xfld_name[static_cast<size_t>(n)].empty(); }

int show_folders() {
    // With frames on, a request carrying "newframe" gets the frame page instead.
    if (*form_find("newframe") && g.xisframes) return tpl_show("frame");
    fld_page_vars();
    return tpl_show("folders");
}

}  // namespace

int f_fld_manage() {
    if (!user_checkauth()) return 0;
    return show_folders();
}

int r_fld_create() {
    if (!user_checkauth()) return 0;
    // When busy, the folders page is shown with the error and nothing changes.
    if (!fld_lock_held()) return show_folders();
    std::string name = clean_name(form_find("newname"));
    if (name.empty()) {
        f_error("%s", lang_get("Sorry, no name specified for new folder"));
    } else if (fld_find(name) >= 0) {
        f_error("%s", lang_get("Sorry, that folder already exists"));
    } else {
        // The first empty slot below nxfld is reused. Otherwise the folder is appended at nxfld,
        // so with nxfld 5 and slot 3 empty, slot 3 is taken.
        int slot = -1;
        for (int n = 0; n < xu.nxfld && n < MAX_FLD && slot < 0; n++)
            if (xu.xfld_name[static_cast<size_t>(n)].empty()) slot = n;
        if (slot < 0 && xu.nxfld < MAX_FLD) slot = xu.nxfld;
        if (slot < 0) {
            f_error(lang_get("Sorry, you already have the most folders allowed (%d)"), MAX_FLD);
        } else {
            xu.xfld_name[static_cast<size_t>(slot)] = name;
            // nxfld grows only when the folder was appended.
            if (xu.nxfld < slot + 1) xu.nxfld = slot + 1;
            g.ui_changed = true;
            say_names_done("Folder %s created", name);
        }
    }
    return show_folders();
}

int r_fld_rename() {
    if (!user_checkauth()) return 0;
    if (!fld_lock_held()) return show_folders();
    // The pressed button "fld_rename<n>" names the folder, and its new name comes from
    // "f_name<n>".
    const char* button = form_findn("fld_rename");
    if (!button) {
        imsg("No fld_renamexxx variable found");
        return show_folders();
    }
    int n = atoi(button + strlen("fld_rename"));
    std::string name = clean_name(form_findi("f_name", n));
    if (!named(n) || is_fixed(n)) {
        f_error(lang_get("Cant rename that folder %s"), get_xfld_name(n).c_str());
    } else if (name.empty()) {
        f_error("%s", lang_get("Cant rename to blank folder name"));
    } else if (int other = fld_find(name); other >= 0 && other != n) {
        f_error("%s", lang_get("Sorry, that folder already exists"));
    } else {
        // Said before the name is replaced, so the message carries the old name first.
        say_names_done("Folder %s renamed to %s", get_xfld_name(n), name);
        xu.xfld_name[static_cast<size_t>(n)] = name;
        g.ui_changed = true;
    }
    return show_folders();
}

int r_fld_delete() {
    if (!user_checkauth()) return 0;
    if (!fld_lock_held()) return show_folders();
    int n = atoi(form_find("dstfld"));
    const std::string name = get_xfld_name(n);
    if (!named(n) || is_fixed(n)) {
        f_error(lang_get("Cannot delete that folder %s"), name.c_str());
    } else if (*wm_ini_get(I_FIXED_FOLDERS) && list_match(wm_ini_get(I_FIXED_FOLDERS), name)) {
        f_error(lang_get("That folder %s cannot be deleted"), name.c_str());
    } else {
        Fld_stats st;
        // Reading the stats changes the current folder, so it is restored on both paths.
        const int keep = fldst.curfld;
        if (!fld_read_stats(n, st)) {
            fldst.curfld = keep;
            return show_folders();
        }
        fldst.curfld = keep;
        if (st.msgs > 0) {
            f_error(lang_get("Cannot delete folder %s as it contains %d items\n"), name.c_str(), st.msgs);
        } else {
            xu.xfld_name[static_cast<size_t>(n)].clear();
            while (xu.nxfld > 1 && xu.xfld_name[static_cast<size_t>(xu.nxfld - 1)].empty()) xu.nxfld--;
            // A deleted folder cannot remain the current or destination folder, so both fall back
            // to 0.
            if (xu.xfolder == n) xu.xfolder = 0;
            if (xu.xdstfld == n) xu.xdstfld = 0;
            g.ui_changed = true;
            say_names_done("Folder %s deleted", name);
        }
    }
    return show_folders();
}
